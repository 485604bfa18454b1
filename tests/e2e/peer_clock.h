#pragma once

// A peer program's clock: the system clock moved on by what its test asks,
// from the start by the variable VELKANI_TEST_CLOCK_AHEAD_MS (so a restart
// can begin later than the wall clock) and at run time by the requests that
// skip waits. Installed before the state is built. Main thread only.

#include "app/util/clock.h"

namespace velkani::test {

inline constexpr char kPeerClockAheadEnv[] = "VELKANI_TEST_CLOCK_AHEAD_MS";

class MovedClock : public Clock {
public:
    explicit MovedClock(Clock& system) : m_system(system) { }
    std::chrono::microseconds sinceEpoch() const override { return m_system.sinceEpoch() + m_ahead; }
    std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        return m_system.schedule(delay, std::move(fn));
    }
    void advance(std::chrono::microseconds by) { m_ahead += by; }

private:
    Clock& m_system;
    std::chrono::microseconds m_ahead { 0 };
};

// The process clock of the peer program, installed on first use.
MovedClock& peerClock();

} // namespace velkani::test
