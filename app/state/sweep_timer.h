#pragma once

// The state's periodic sweep: every 20 s on the process clock it counts a
// tick and runs its work (expired messages, due scheduled sends). Started
// once by the first store opening; dropping it, as the shutdown does,
// cancels it.

#include "app/util/clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace velkani {

class SweepTimer {
public:
    static constexpr std::chrono::seconds kPeriod { 20 };

    // Does nothing while running.
    void start(std::function<void()> tick);
    void stop();
    bool running() const { return m_next != nullptr; }
    int ticks() const { return m_ticks; }

private:
    void arm();

    std::function<void()> m_tick;
    std::unique_ptr<ScheduledCall> m_next;
    // The call that is firing stays alive until the next one fires.
    std::unique_ptr<ScheduledCall> m_firing;
    int m_ticks = 0;
};

} // namespace velkani
