#pragma once

// Waits in tests that fail the running gtest test when they time out.
// (QtTest's QTRY_* macros only return from the function on failure, which
// gtest reports as a pass.)

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

#include <gtest/gtest.h>

namespace velkani::test {

// How long a wait on real work (a store opening, a relay round trip, a
// window drawing) may take before it counts as never: far above its time on
// an idle machine, so a loaded two-core machine makes a test slower, not red.
inline constexpr std::chrono::milliseconds kRealWorkBound = std::chrono::seconds(60);

// Runs the event loop until `holds()` or `timeout` has passed; the answer is
// the last `holds()`.
template <typename Predicate> bool waitUntil(Predicate holds, std::chrono::milliseconds timeout = kRealWorkBound)
{
    const QDeadlineTimer deadline(timeout);
    while (!holds()) {
        if (deadline.hasExpired())
            return holds();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Delivers every event already posted and whatever those post in turn, until
// a pass of the event loop finds nothing to do: for checking that something
// did not happen, without waiting real time. Timers not yet due stay
// pending (move the ManualClock for the app's own).
inline void drainEvents()
{
    auto* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 1000; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return;
    }
    ADD_FAILURE() << "the event loop did not settle within 1000 passes";
}

} // namespace velkani::test

#define VELKANI_WAIT_TRUE_FOR(expr, timeoutMs)                                                                         \
    ASSERT_TRUE(                                                                                                       \
        ::velkani::test::waitUntil([&] { return static_cast<bool>(expr); }, std::chrono::milliseconds(timeoutMs)))     \
        << "timed out waiting for " #expr
#define VELKANI_WAIT_TRUE(expr) VELKANI_WAIT_TRUE_FOR(expr, ::velkani::test::kRealWorkBound.count())
#define VELKANI_WAIT_EQ_FOR(actual, expected, timeoutMs)                                                               \
    do {                                                                                                               \
        ::velkani::test::waitUntil([&] { return (actual) == (expected); }, std::chrono::milliseconds(timeoutMs));      \
        ASSERT_EQ(actual, expected);                                                                                   \
    } while (false)
#define VELKANI_WAIT_EQ(actual, expected) VELKANI_WAIT_EQ_FOR(actual, expected, ::velkani::test::kRealWorkBound.count())
