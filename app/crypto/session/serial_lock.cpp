#include "app/crypto/session/serial_lock.h"

namespace velkani {

bool SerialLock::Awaiter::await_ready() noexcept
{
    if (m_state->busy)
        return false;
    m_state->busy = true;
    return true;
}

SerialLock::Guard::~Guard()
{
    if (!m_state)
        return;
    // The lock passes straight to the oldest waiter, so no later caller can
    // slip in between.
    if (m_state->waiters.empty()) {
        m_state->busy = false;
        return;
    }
    const auto next = m_state->waiters.front();
    m_state->waiters.pop_front();
    next.resume();
}

} // namespace velkani
