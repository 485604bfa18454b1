/*
 * Keeps two repeating timers out of one-shot calls, each of which schedules its successor before
 * doing its own work.
 */
#include "app/state/sweep_timer.h"

#include "app/data/velkani_storage.h"
#include "app/state/prefs/private_tmp.h"

namespace velkani {

void SweepTimer::start(std::function<void()> tick)
{
    if (running())
        return;
    m_tick = std::move(tick);
    arm();
    armTmp();
    PrivateTmp::sweep();
}

void SweepTimer::stop()
{
    m_next.reset();
    m_firing.reset();
    m_nextTmp.reset();
    m_firingTmp.reset();
}

void SweepTimer::arm()
{
    m_next = Clock::instance().schedule(kPeriod, [this] {
        // arm() assigns m_next, which would destroy the call whose function is still running;
        // moving it to m_firing first keeps it alive.
        m_firing = std::move(m_next);
        ++m_ticks;
        arm();
        m_tick();
    });
}

void SweepTimer::armTmp()
{
    m_nextTmp = Clock::instance().schedule(kTmpPeriod, [this] {
        m_firingTmp = std::move(m_nextTmp);
        armTmp();
        sweepIdleTmp();
    });
}

void SweepTimer::sweepIdleTmp()
{
    PrivateTmp::sweep();
    VelkaniStorage& storage = VelkaniStorage::instance();
    if (!storage.backupRunning())
        storage.sweepTmpOlderThan(kTmpIdle);
}

} // namespace velkani
