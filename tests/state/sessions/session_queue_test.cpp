// The per-session queue and the two encryptions over it, on the real
// message store: tasks of one name run in order and keep their errors, a
// receive takes its turn before earlier sends but an answer keeps its place,
// other names never wait, a step reaches the caller only once its session is
// stored, and without a store nothing is encrypted or advanced.

#include "app/net/transport/pending.h"
#include "tests/state/session_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

class SessionQueueTest : public test::SessionLayerTest {
protected:
    SessionQueue m_queue;
};

// Keeps a task running until told to finish, then throws or returns.
QCoro::Task<int> heldTask(std::shared_ptr<Pending<bool>> release, int& state)
{
    state = 1;
    const bool fail = co_await release->wait();
    state = 2;
    if (fail)
        throw std::runtime_error("first task failed");
    co_return state;
}

QCoro::Task<> collect(QCoro::Task<int> task, std::optional<int>& value, bool& failed, bool& done)
{
    try {
        value = co_await std::move(task);
    } catch (const std::exception&) {
        failed = true;
    }
    done = true;
}

TEST_F(SessionQueueTest, a_task_that_ends_after_its_queue_is_gone_still_reaches_its_caller)
{
    // The owner may shut down while a seal is still running.
    auto queue = std::make_unique<SessionQueue>();
    auto release = std::make_shared<Pending<bool>>();
    int state = 0;
    std::optional<int> value;
    bool failed = false, done = false;
    auto running = collect(queue->run<int>(u"peer"_s, [&] { return heldTask(release, state); }), value, failed, done);
    test::drainEvents();
    ASSERT_EQ(state, 1);
    queue.reset();
    release->resolve(false);
    VELKANI_WAIT_TRUE(done);
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(failed);
}

// Awaits `task`, then lets the queue go before anything else runs.
QCoro::Task<> finishThenDrop(QCoro::Task<int> task, std::unique_ptr<SessionQueue>& queue, bool& done)
{
    co_await std::move(task);
    queue.reset();
    done = true;
}

TEST_F(SessionQueueTest, a_task_whose_turn_comes_after_its_queue_went_never_runs)
{
    // The first task's end hands the turn on through the event loop; the
    // owner, whose state the second operation would reach, goes before it.
    auto queue = std::make_unique<SessionQueue>();
    auto release = std::make_shared<Pending<bool>>();
    int first = 0;
    int second = 0;
    std::optional<int> secondValue;
    bool failed = false, firstDone = false, secondDone = false;
    auto running
        = finishThenDrop(queue->run<int>(u"peer"_s, [&] { return heldTask(release, first); }), queue, firstDone);
    auto waiting = collect(
        queue->run<int>(u"peer"_s, [&] { return heldTask(release, second); }), secondValue, failed, secondDone);
    test::drainEvents();
    ASSERT_EQ(first, 1);
    release->resolve(false);
    VELKANI_WAIT_TRUE(firstDone && secondDone);
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(second, 0) << "the operation ran after its queue went";
    EXPECT_EQ(secondValue, 0);
    EXPECT_FALSE(failed);
}

TEST_F(SessionQueueTest, a_failing_task_keeps_its_error_and_the_next_runs_after_it_seeing_its_state)
{
    auto release = std::make_shared<Pending<bool>>();
    int state = 0;
    std::optional<int> firstValue, secondValue;
    bool firstFailed = false, secondFailed = false, firstDone = false, secondDone = false;
    int seenBySecond = -1;
    auto first = collect(
        m_queue.run<int>(u"peer"_s, [&] { return heldTask(release, state); }), firstValue, firstFailed, firstDone);
    std::function<QCoro::Task<int>()> second = [&]() -> QCoro::Task<int> {
        seenBySecond = state;
        co_return 7;
    };
    auto running = collect(m_queue.run<int>(u"peer"_s, second), secondValue, secondFailed, secondDone);
    test::drainEvents();
    EXPECT_EQ(seenBySecond, -1) << "the second waits for the first";
    EXPECT_TRUE(m_queue.pending(u"peer"_s));

    release->resolve(true);
    ASSERT_TRUE(test::waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_TRUE(firstFailed);
    EXPECT_FALSE(secondFailed);
    EXPECT_EQ(secondValue, 7);
    EXPECT_EQ(seenBySecond, 2);
    EXPECT_FALSE(m_queue.pending(u"peer"_s)) << "the entry goes with the last task";

    std::function<QCoro::Task<int>()> later = []() -> QCoro::Task<int> { co_return 3; };
    EXPECT_EQ(await(m_queue.run<int>(u"peer"_s, later)), 3);
}

struct TurnCase {
    const char* name;
    // Queued in this order behind a running send.
    std::vector<std::pair<QString, SessionUse>> queued;
    QStringList ran;
};

TEST_F(SessionQueueTest, a_receive_takes_its_turn_before_earlier_sends_but_an_answer_keeps_its_place)
{
    // A burst of sends must not hold back a peer's receipts behind it; a
    // new start answered mid-burst would change the session of the sends
    // queued before it.
    const auto send = SessionUse::send;
    const auto receive = SessionUse::receive;
    const auto answer = SessionUse::answer;
    const std::vector<TurnCase> cases {
        { "receives_alternate_with_the_sends_each_side_in_order",
            { { u"s1"_s, send }, { u"s2"_s, send }, { u"s3"_s, send }, { u"r1"_s, receive }, { u"r2"_s, receive } },
            { u"r1"_s, u"s1"_s, u"r2"_s, u"s2"_s, u"s3"_s } },
        { "an_answer_waits_for_the_sends_before_it_and_the_receives_behind_it_wait_for_it",
            { { u"s1"_s, send }, { u"a1"_s, answer }, { u"r1"_s, receive }, { u"s2"_s, send } },
            { u"s1"_s, u"a1"_s, u"r1"_s, u"s2"_s } },
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto release = std::make_shared<Pending<bool>>();
        int state = 0;
        std::optional<int> value;
        bool failed = false, done = false;
        auto held = collect(m_queue.run<int>(u"peer"_s, [&] { return heldTask(release, state); }), value, failed, done);
        QStringList ran;
        std::vector<QCoro::Task<>> tasks;
        for (const auto& [name, use] : c.queued) {
            std::function<QCoro::Task<>()> step = [&ran, name]() -> QCoro::Task<> {
                ran.append(name);
                co_return;
            };
            tasks.push_back(m_queue.run<void>(u"peer"_s, step, use));
        }
        test::drainEvents();
        EXPECT_TRUE(ran.isEmpty()) << "everything waits for the running send";

        release->resolve(false);
        ASSERT_TRUE(test::waitUntil([&] { return ran.size() == c.ran.size(); }));
        EXPECT_EQ(ran, c.ran);
        EXPECT_TRUE(done);
        EXPECT_FALSE(m_queue.pending(u"peer"_s));
    }
}

TEST_F(SessionQueueTest, a_device_session_never_waits_for_the_account_session)
{
    auto release = std::make_shared<Pending<bool>>();
    int state = 0;
    std::optional<int> value;
    bool failed = false, done = false;
    auto held = collect(m_queue.run<int>(u"peer"_s, [&] { return heldTask(release, state); }), value, failed, done);
    std::function<QCoro::Task<int>()> device = []() -> QCoro::Task<int> { co_return 5; };
    EXPECT_EQ(await(m_queue.run<int>(u"peer|dev1"_s, device)), 5);
    EXPECT_FALSE(done);
    release->resolve(false);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
}

TEST_F(SessionQueueTest, the_session_row_is_stored_before_the_envelope_is_returned)
{
    const test::RelayPeer bob = registerPeer();
    const auto envelope = await(layer().sessions.ratchetEncrypt(bob.id, R"({"t":"hi"})"));
    ASSERT_TRUE(envelope.has_value());
    const auto row = storedRow(bob.id);
    ASSERT_TRUE(row.has_value());
    const auto cached = await(layer().sessions.session(bob.id));
    EXPECT_EQ(*row, qstr(cached->toJson().dump()));
    EXPECT_TRUE(cached->postQuantum());

    const auto opened = await(RatchetSession::respond(*bob.identity, *envelope));
    const Json payload = Json::parse(opened.plaintext.toStdString());
    EXPECT_EQ(payload["t"], "hi");
    EXPECT_TRUE(payload.contains("fr")) << "stamped before encryption";
}

TEST_F(SessionQueueTest, without_an_open_store_nothing_is_encrypted_or_advanced)
{
    const test::RelayPeer bob = registerPeer();
    m_storeAvailable = false;
    EXPECT_FALSE(await(layer().sessions.ratchetEncrypt(bob.id, R"({"t":"lost"})")).has_value());
    m_storeAvailable = true;
    m_store.close();
    EXPECT_FALSE(await(layer().sessions.ratchetEncrypt(bob.id, R"({"t":"lost"})")).has_value());
    EXPECT_FALSE(await(layer().sessions.session(bob.id)));

    await(m_store.open(u"x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'"_s));
    const auto envelope = await(layer().sessions.ratchetEncrypt(bob.id, R"({"t":"kept"})"));
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(RatchetSession::typeOf(*envelope), u"pkm"_s) << "nothing advanced before";
}

} // namespace
} // namespace velkani
