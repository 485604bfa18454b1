#pragma once

// Waits in tests that fail the running gtest test when they time out.
// (QtTest's QTRY_* macros only return from the function on failure, which
// gtest reports as a pass.)

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>

#include <gtest/gtest.h>

namespace velkani::test {

// Runs the event loop until `holds()` or `timeout` has passed; the answer is
// the last `holds()`.
template <typename Predicate>
bool waitUntil(Predicate holds, std::chrono::milliseconds timeout = std::chrono::seconds(5))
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

} // namespace velkani::test

#define VELKANI_WAIT_TRUE_FOR(expr, timeoutMs)                                                                         \
    ASSERT_TRUE(                                                                                                       \
        ::velkani::test::waitUntil([&] { return static_cast<bool>(expr); }, std::chrono::milliseconds(timeoutMs)))     \
        << "timed out waiting for " #expr
#define VELKANI_WAIT_TRUE(expr) VELKANI_WAIT_TRUE_FOR(expr, 5000)
#define VELKANI_WAIT_EQ_FOR(actual, expected, timeoutMs)                                                               \
    do {                                                                                                               \
        ::velkani::test::waitUntil([&] { return (actual) == (expected); }, std::chrono::milliseconds(timeoutMs));      \
        ASSERT_EQ(actual, expected);                                                                                   \
    } while (false)
#define VELKANI_WAIT_EQ(actual, expected) VELKANI_WAIT_EQ_FOR(actual, expected, 5000)
