/*
 * Exercises runInOrder, which runs steps on a thread pool, no more than the window allows at once,
 * and hands their results to a take function in index order. In the first three tests the steps
 * report to a Watch, which notes how many overlap and whether two hold one slot; after a failure
 * it also shows whether a step is still running. The last test has a caller that occupies its
 * pool's only thread.
 */
#include "app/util/ordered_pipeline.h"
#include "tests/support/await.h"

#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <stdexcept>
#include <vector>

using velkani::runInOrder;
using velkani::test::await;

namespace {

constexpr int kWindow = 4;

// What the steps saw: how many ran at once, whether two shared a slot, and
// on which threads they ran.
struct Watch {
    std::atomic<int> running { 0 };
    std::atomic<int> mostRunning { 0 };
    std::array<std::atomic<bool>, kWindow> slotBusy {};
    std::atomic<bool> slotShared { false };

    void enter(int slot)
    {
        const int now = ++running;
        int most = mostRunning.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into most,
        // so the loop ends as soon as another thread has stored an equal or higher count.
        while (now > most && !mostRunning.compare_exchange_weak(most, now)) { }
        // Marking the slot and reading its old state is one atomic operation, so of two steps
        // entering together at least one sees the other.
        if (slotBusy[static_cast<std::size_t>(slot)].exchange(true))
            slotShared = true;
        // Long enough for steps to overlap on a pool of several threads.
        QThread::usleep(200);
    }
    void leave(int slot)
    {
        slotBusy[static_cast<std::size_t>(slot)] = false;
        --running;
    }
};

} // namespace

TEST(OrderedPipeline, results_arrive_in_index_order_with_no_slot_shared_and_the_window_kept)
{
    QThreadPool pool;
    // More threads than the window, so that the window sets the limit and not the pool.
    pool.setMaxThreadCount(6);
    Watch watch;
    std::vector<qint64> taken;
    auto step = [&](qint64 i, int slot) {
        watch.enter(slot);
        watch.leave(slot);
        return i * 10;
    };
    runInOrder(pool, 50, kWindow, step, [&](qint64 i, qint64 value) {
        EXPECT_EQ(value, i * 10);
        // The vector has no lock, so calls to take must not overlap.
        taken.push_back(i);
    });
    ASSERT_EQ(taken.size(), 50u);
    for (qint64 i = 0; i < 50; ++i)
        EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(watch.slotShared);
    EXPECT_LE(watch.mostRunning.load(), kWindow);
}

TEST(OrderedPipeline, failing_step_is_rethrown_in_its_turn_and_nothing_runs_after)
{
    QThreadPool pool;
    pool.setMaxThreadCount(6);
    Watch watch;
    std::vector<qint64> taken;
    auto step = [&](qint64 i, int slot) {
        watch.enter(slot);
        watch.leave(slot);
        // Steps after this one may already have run by then, but their results are not taken.
        // Those of steps 0 to 6 still are.
        if (i == 7)
            throw std::runtime_error("step 7");
        return i;
    };
    try {
        runInOrder(pool, 40, kWindow, step, [&](qint64 i, qint64) { taken.push_back(i); });
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "step 7");
    }
    EXPECT_EQ(taken, (std::vector<qint64> { 0, 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(watch.running.load(), 0) << "a step still ran after the failure was thrown";
}

TEST(OrderedPipeline, failing_take_stops_the_run_with_no_step_left_running)
{
    QThreadPool pool;
    pool.setMaxThreadCount(6);
    Watch watch;
    std::atomic<int> stepsRun { 0 };
    auto step = [&](qint64 i, int slot) {
        watch.enter(slot);
        ++stepsRun;
        watch.leave(slot);
        return i;
    };
    auto take = [](qint64 i, qint64) {
        if (i == 2)
            throw std::runtime_error("write failed");
    };
    EXPECT_THROW(runInOrder(pool, 1000, kWindow, step, take), std::runtime_error);
    // The steps refer to locals of this test, so one that outlived the call could touch them after
    // they are gone.
    EXPECT_EQ(watch.running.load(), 0);
    // Three results are taken, 0 to 2, and up to four more steps may have been started ahead: 7 at
    // most out of 1000.
    EXPECT_LE(stepsRun.load(), 3 + kWindow) << "steps went on being started after the failure";
}

TEST(OrderedPipeline, caller_on_the_only_thread_of_its_pool_runs_the_steps_itself)
{
    // The caller holds the pool's one thread, so no queued step could ever
    // start there: waiting for a free thread would hang.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    auto job = [&pool] {
        // The set needs no lock as long as the steps run on the calling thread, which the
        // comparison at the end of the job confirms.
        std::set<QThread*> threads;
        qint64 sum = 0;
        auto step = [&threads](qint64 i, int) {
            threads.insert(QThread::currentThread());
            return i;
        };
        runInOrder(pool, 20, kWindow, step, [&sum](qint64, qint64 value) { sum += value; });
        return std::make_pair(sum, threads == std::set<QThread*> { QThread::currentThread() });
    };
    const auto [sum, onCaller] = await(velkani::runOn(pool, job));
    // The sum of 0 to 19, so no step was skipped or run twice.
    EXPECT_EQ(sum, 190);
    EXPECT_TRUE(onCaller);
}
