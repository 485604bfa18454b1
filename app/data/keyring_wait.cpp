#include "app/data/keyring_wait.h"

namespace velkani {

KeyringWait& KeyringWait::instance()
{
    static KeyringWait wait;
    return wait;
}

KeyringWait::KeyringWait()
{
    m_quiet.setSingleShot(true);
    // A coarse timer may fire up to 5% early, announcing a keyring that
    // was still inside its quiet time.
    m_quiet.setTimerType(Qt::PreciseTimer);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { setWaiting(m_pending > 0); });
}

void KeyringWait::begin()
{
    // The first of a run of calls starts the clock; calls that follow one
    // another while the keyring is slow keep the wait shown.
    if (m_pending++ == 0 && !m_waiting)
        m_quiet.start();
}

void KeyringWait::end()
{
    if (--m_pending > 0)
        return;
    m_quiet.stop();
    setWaiting(false);
}

void KeyringWait::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    Q_EMIT waitingChanged();
}

} // namespace velkani
