/*
 * Checks that work runs on another thread and brings its value or exception back to the awaiting
 * caller, and that a SerialQueue keeps its order.
 */
#include "app/util/worker.h"
#include "tests/support/await.h"

#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using velkani::test::await;

TEST(Worker, runs_off_the_calling_thread_and_returns_the_value)
{
    QThread* caller = QThread::currentThread();
    auto [value, thread] = await(velkani::runOnWorker([] { return std::make_pair(42, QThread::currentThread()); }));
    EXPECT_EQ(value, 42);
    EXPECT_NE(thread, caller);
}

TEST(Worker, rethrows_the_work_exception_at_the_await)
{
    auto failing = velkani::runOnWorker([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(await(std::move(failing)), std::runtime_error);
}

TEST(SerialQueue, runs_jobs_in_posting_order)
{
    velkani::SerialQueue queue;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        queue.post([&order, i] { order.push_back(i); });
    // The empty job is queued last, so once it is done the fifty before it are too, and order can
    // be read without a lock.
    await(queue.run([] {}));
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}
