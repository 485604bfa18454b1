/*
 * Decides when the video page should close and asks for it through closeRequested. The two ids
 * have to be set before start(), which reads the message and arms up to two timers; both timers
 * and playedOnce() end in close().
 */
#include "app/screens/media/video_screen_rule.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <algorithm>
#include <chrono>

namespace velkani {

VideoScreenRule::VideoScreenRule(QObject* parent) : QObject(parent)
{
}

VideoScreenRule::~VideoScreenRule() = default;

void VideoScreenRule::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT inputChanged();
}

void VideoScreenRule::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    // The lookup uses the contact id set so far; start() reads the flag again.
    AppState* state = AppScope::instance().state();
    const Message* shown = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    m_viewOnce = shown && shown->viewOnce();
    Q_EMIT inputChanged();
}

void VideoScreenRule::start()
{
    AppState* state = AppScope::instance().state();
    const Message* shown = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    // A message that is not loaded leaves m_started false, so a later call can still arm the
    // timers.
    if (m_started || !shown)
        return;
    m_started = true;
    m_viewOnce = shown->viewOnce();
    Clock& clock = Clock::instance();
    // Closing runs after the timer's call returned: the page goes with it.
    auto later
        = [this](auto step) { return [this, step] { QMetaObject::invokeMethod(this, step, Qt::QueuedConnection); }; };
    if (shown->expiresAt() > 0) {
        // An expiry already past gives a wait of 0: 5000 at time 7000 closes at once, still
        // through the queue.
        const qint64 wait = std::max<qint64>(0, shown->expiresAt() - clock.nowMs());
        m_expiry = clock.schedule(std::chrono::milliseconds(wait), later([this] { close(); }));
    }
    // Clamped to an hour, so 9000 becomes 3600, while -5 becomes 0 and arms no timer.
    const qint64 reveal = std::clamp<qint64>(state->settings().privacy.viewOnceRevealSec, 0, 3600);
    if (m_viewOnce && reveal > 0) {
        m_reveal = clock.schedule(std::chrono::seconds(reveal), later([this] {
            // Reveal time and first playing may end in either order; whichever comes second
            // closes.
            if (m_playedOnce)
                close();
            else
                m_timeUp = true;
        }));
    }
}

void VideoScreenRule::playedOnce()
{
    m_playedOnce = true;
    if (m_timeUp)
        close();
}

void VideoScreenRule::close()
{
    m_expiry.reset();
    m_reveal.reset();
    Q_EMIT closeRequested();
}

} // namespace velkani
