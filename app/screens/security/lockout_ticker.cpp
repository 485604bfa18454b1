/*
 * Chains one-second calls: each runs the view's tick and then arms the next, until under a
 * millisecond is left.
 */
#include "lockout_ticker.h"

using namespace std::chrono_literals;

namespace velkani {

void LockoutTicker::arm(std::function<qint64()> left, std::function<void()> tick)
{
    m_call.reset();
    if (left() < 1)
        return;
    m_call = Clock::instance().schedule(1s, [this, left = std::move(left), tick = std::move(tick)] {
        tick();
        arm(left, tick);
    });
}

} // namespace velkani
