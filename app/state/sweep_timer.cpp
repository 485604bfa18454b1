#include "app/state/sweep_timer.h"

namespace velkani {

void SweepTimer::start(std::function<void()> tick)
{
    if (running())
        return;
    m_tick = std::move(tick);
    arm();
}

void SweepTimer::stop()
{
    m_next.reset();
    m_firing.reset();
}

void SweepTimer::arm()
{
    m_next = Clock::instance().schedule(kPeriod, [this] {
        m_firing = std::move(m_next);
        ++m_ticks;
        arm();
        m_tick();
    });
}

} // namespace velkani
