#pragma once

// The state's periodic sweeps: every 20 s on the process clock it counts a
// tick and runs its work (expired messages, due scheduled sends), and every
// hour it deletes the file store's temporary plain copies idle for an hour
// (screens dispose of theirs; this catches those a crash or a lost screen
// left). The private temporary folder (private_tmp.h) is swept the same way
// at the start and every hour. Started once by the first store opening;
// dropping it, as the shutdown does, cancels both.

#include "app/util/clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace velkani {

class SweepTimer {
public:
    static constexpr std::chrono::seconds kPeriod { 20 };
    static constexpr std::chrono::hours kTmpPeriod { 1 };
    // Temporary entries last modified this long ago or more go at the hourly sweep.
    static constexpr std::chrono::hours kTmpIdle { 1 };

    // Does nothing while running.
    void start(std::function<void()> tick);
    void stop();
    bool running() const { return m_next != nullptr; }
    int ticks() const { return m_ticks; }

private:
    void arm();
    void armTmp();
    // Deletes the idle entries of the private temporary folder, and those of
    // the file store's unless a backup that keeps its work files there is
    // running.
    static void sweepIdleTmp();

    std::function<void()> m_tick;
    std::unique_ptr<ScheduledCall> m_next;
    // The call that is firing stays alive until the next one fires.
    std::unique_ptr<ScheduledCall> m_firing;
    std::unique_ptr<ScheduledCall> m_nextTmp;
    std::unique_ptr<ScheduledCall> m_firingTmp;
    int m_ticks = 0;
};

} // namespace velkani
