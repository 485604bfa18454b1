// The relay carries tasks from worker threads to the main thread in order,
// and frees what it never ran.

#include "host/platform_relay.h"
#include "tests/support/wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace velkani::host {
namespace {

// Both tasks are posted from a worker and run later from the main thread's event loop. The vectors
// need no lock because only the tasks write them, and the tasks must run on the main thread.
TEST(PlatformRelay, RunsWorkerTasksOnTheMainThreadInPostOrderAfterPostReturned)
{
    PlatformRelay relay;
    QThread* mainThread = QThread::currentThread();
    std::vector<char> order;
    std::vector<bool> onMainThread;
    std::atomic<int> postsReturned = 0;
    std::vector<int> returnedWhenRun;

    std::thread worker([&] {
        for (char name : { 'A', 'B' }) {
            // The count is read before the post, so a task that runs after its own post returned
            // sees a difference of at least 1. With both posts done before the loop runs, A
            // records 2 - 0 = 2 and B records 2 - 1 = 1.
            const int before = postsReturned.load();
            const bool queued = relay.post([&, name, before] {
                order.push_back(name);
                onMainThread.push_back(QThread::currentThread() == mainThread);
                returnedWhenRun.push_back(postsReturned.load() - before);
            });
            EXPECT_TRUE(queued);
            ++postsReturned;
        }
    });
    worker.join();
    EXPECT_TRUE(order.empty()) << "a task ran inside post";

    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<char> { 'A', 'B' }));
    EXPECT_EQ(onMainThread, (std::vector<bool> { true, true }));
    for (int returned : returnedWhenRun)
        EXPECT_GE(returned, 1) << "a task ran before its post returned";
}

TEST(PlatformRelay, FreesQueuedTasksUnrunAtCloseAndRefusesLaterPosts)
{
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        PlatformRelay relay;
        // The worker's closure takes the pointer and the task copies it, so after the join the
        // queued task is the only owner left and the weak pointer tells whether that task still
        // exists.
        std::thread worker(
            [&, held = std::move(held)]() mutable { EXPECT_TRUE(relay.post([&ran, held] { ran = true; })); });
        worker.join();
        EXPECT_FALSE(watch.expired());

        relay.close();
        EXPECT_TRUE(watch.expired()) << "a queued task outlived close";

        auto later = std::make_shared<int>(8);
        const std::weak_ptr<int> watchLater = later;
        // A refused post must free its task as well: the pointer is moved into it, so nothing else
        // keeps the value alive.
        EXPECT_FALSE(relay.post([&ran, later = std::move(later)] { ran = true; }));
        EXPECT_TRUE(watchLater.expired());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(ran);
}

TEST(PlatformRelay, DestructionFreesWhatIsStillQueued)
{
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        PlatformRelay relay;
        EXPECT_TRUE(relay.post([&ran, held = std::move(held)] { ran = true; }));
    }
    EXPECT_TRUE(watch.expired());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}

TEST(PlatformRelay, TwoRelaysKeepTheirOwnQueues)
{
    PlatformRelay first;
    PlatformRelay second;
    int firstRuns = 0;
    int secondRuns = 0;
    EXPECT_TRUE(first.post([&] { ++firstRuns; }));
    EXPECT_TRUE(second.post([&] { ++secondRuns; }));
    first.close();
    // Waiting for the second relay's task proves the event loop ran, so a zero count for the first
    // means its task was dropped, not merely late.
    ASSERT_TRUE(test::waitUntil([&] { return secondRuns == 1; }));
    EXPECT_EQ(firstRuns, 0);
}

} // namespace
} // namespace velkani::host
