/*
 * Checks the clock that tests move by hand: a scheduled call runs once advance reaches its due
 * time. The clock also drives velkani::delayFor, which is given no clock, so a ManualClock must
 * exist before the delay starts.
 */
#include "app/util/clock.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using velkani::test::ManualClock;

TEST(ManualClock, fires_due_calls_in_time_order_and_skips_cancelled_ones)
{
    ManualClock clock;
    std::vector<int> fired;
    // The handles are kept until the end of the test, because resetting one cancels its call.
    auto late = clock.schedule(30ms, [&] { fired.push_back(30); });
    auto early = clock.schedule(10ms, [&] { fired.push_back(10); });
    auto cancelled = clock.schedule(20ms, [&] { fired.push_back(20); });
    cancelled.reset();

    clock.advance(15ms);
    EXPECT_EQ(fired, (std::vector<int> { 10 }));
    clock.advance(15ms);
    EXPECT_EQ(fired, (std::vector<int> { 10, 30 }));
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(ManualClock, delay_resumes_a_coroutine_only_when_time_passes)
{
    ManualClock clock;
    bool resumed = false;
    // The flag is a parameter and not a capture. The lambda object is gone after this statement,
    // while the coroutine is still suspended and keeps only its parameters.
    auto task = [](bool& flag) -> QCoro::Task<> {
        co_await velkani::delayFor(4s);
        flag = true;
    }(resumed);
    clock.advance(3999ms);
    EXPECT_FALSE(resumed);
    clock.advance(1ms);
    EXPECT_TRUE(resumed);
}
