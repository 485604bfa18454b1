#pragma once

// A fresh start in the process-wide event log for tests that count what they
// log. The log keeps its last 3,000 lines only, so a mark taken as the ring's
// size stops seeing new lines once the ring is full: the ring is emptied and
// the mark set to its start. And it writes an error repeated within 30 s of
// clock time only once, remembering errors for the whole process while every
// test's manual clock starts at the same instant: the fresh clock is moved
// past every earlier test of the process (earlier rounds of --gtest_repeat
// too), ten minutes more each time, more than that window and more than any
// of these tests moves its clock.

#include "app/diag/event_log.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <chrono>

namespace velkani::test {

inline void startWithFreshLog(ManualClock& fresh, size_t& mark)
{
    static std::chrono::minutes offset { 0 };
    offset += std::chrono::minutes(10);
    fresh.advance(offset);
    await(EventLog::instance().clear());
    mark = 0;
}

} // namespace velkani::test
