/*
 * Arms up to two one-shot calls, one for the expiry and one for the reveal time; when one fires,
 * both are dropped and closing is requested.
 */
#include "app/screens/conversation/media/reveal_timers.h"

#include <algorithm>
#include <chrono>

namespace velkani {

void RevealTimers::start()
{
    if (m_started)
        return;
    m_started = true;
    Clock& clock = Clock::instance();
    // Closing runs after the timer's call returned: the viewer goes with it.
    const auto later = [this] { QMetaObject::invokeMethod(this, &RevealTimers::fire, Qt::QueuedConnection); };
    // An expiry already past gives a negative wait, raised to 0: expiry 1000 at time 5000 waits 0
    // ms, not -4000.
    if (m_expiresAt > 0)
        m_expiry = clock.schedule(std::chrono::milliseconds(std::max<qint64>(0, m_expiresAt - clock.nowMs())), later);
    if (m_revealSec > 0)
        m_reveal = clock.schedule(std::chrono::seconds(std::min<qint64>(m_revealSec, 3600)), later);
}

void RevealTimers::stop()
{
    m_expiry.reset();
    m_reveal.reset();
}

void RevealTimers::fire()
{
    stop();
    Q_EMIT closeRequested();
}

} // namespace velkani
