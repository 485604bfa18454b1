/*
 * Turns text changes into paired signals: m_on lets one on through and then one off, whichever of
 * the idle timer, an emptied text or stop comes first.
 */
#include "app/screens/conversation/composer/composer_typing.h"

namespace velkani {

ComposerTyping::ComposerTyping(std::function<void(bool on)> send, QObject* parent)
    : QObject(parent), m_send(std::move(send))
{
    m_idle.setInterval(kIdleMs);
    connect(&m_idle, &ClockTimer::triggered, this, &ComposerTyping::off);
}

void ComposerTyping::textChanged(bool hasText)
{
    if (hasText && !m_on) {
        m_on = true;
        m_send(true);
    }
    // Each change restarts the countdown, so it measures from the last one.
    m_idle.stop();
    if (hasText)
        m_idle.start();
    else
        off();
}

void ComposerTyping::stop()
{
    m_idle.stop();
    off();
}

void ComposerTyping::off()
{
    if (!m_on)
        return;
    m_on = false;
    m_send(false);
}

} // namespace velkani
