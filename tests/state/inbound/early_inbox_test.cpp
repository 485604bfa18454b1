// Message events that arrive before the database can take them: they wait
// unacknowledged (at most 300), the rest comes again at the next join, and
// the drain hands them one by one to the inbound road once the store has
// settled or the app was unlocked, acknowledging each one the road answered
// to acknowledge. The drain itself is also driven with handlers of its own,
// for what the road never does (throw, or stay busy).
#include "app/data/db/cipher_library.h"
#include "app/data/message_store.h"
#include "app/state/common/completion.h"
#include "app/state/inbound/inbound_family.h"
#include "tests/state/database_hold.h"
#include "tests/state/fresh_log.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The drain of the inbox on its own: delivered events with acknowledgements
// that record what they confirm, and a handler given to each drain.
class EarlyInboxDrainTest : public StateTest {
protected:
    EarlyInboxDrainTest() { startWithFreshLog(m_clock, m_mark); }

    void offer(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            RelayEvent event
                = RelayEvent::of(RelayEventType::message, Json { { "ciphertext", "c" + std::to_string(i) } });
            event.ack = std::make_shared<DeliveryAck>(
                u"id%1"_s.arg(i), [this](const QString& id) { m_confirmed.push_back(id.toStdString()); });
            ASSERT_TRUE(m_inbox.offer(event));
            EXPECT_TRUE(event.ack->deferred());
        }
    }
    static std::string ciphertextOf(const Json& data) { return data.value("ciphertext", std::string()); }

    ManualClock m_clock;
    EarlyInbox m_inbox;
    std::vector<std::string> m_confirmed;
    bool m_open = true;
    std::function<bool()> storeOpen() const
    {
        return [this] { return m_open; };
    }
};

TEST_F(EarlyInboxDrainTest, a_throwing_or_left_event_stays_unacknowledged_and_the_drain_goes_on_in_order)
{
    offer(0, 4);
    std::vector<std::string> seen;
    auto handle = [&seen](Json data) -> QCoro::Task<InboundEnd> {
        const std::string text = ciphertextOf(data);
        seen.push_back(text);
        if (text == "c1")
            throw std::runtime_error("handler failed");
        co_return text == "c2" ? InboundEnd::leave : InboundEnd::acknowledge;
    };
    await(m_inbox.drain(handle, storeOpen()));
    EXPECT_EQ(seen, (std::vector<std::string> { "c0", "c1", "c2", "c3" }));
    EXPECT_EQ(m_confirmed, (std::vector<std::string> { "id0", "id3" }));
    EXPECT_EQ(count(u"error"_s, u"inbox_item_failed"), 1u);
    EXPECT_EQ(logged(u"msg"_s, u"inbox_drain"), std::vector<std::string> { R"({"n":4})" });
    EXPECT_EQ(m_inbox.waiting(), 0u);
}

TEST_F(EarlyInboxDrainTest, a_drain_asked_for_while_one_runs_leaves_the_new_arrivals_for_the_next)
{
    offer(0, 2);
    Completion release;
    int started = 0;
    auto blocking = [&release, &started](Json) -> QCoro::Task<InboundEnd> {
        ++started;
        co_await release.wait();
        co_return InboundEnd::acknowledge;
    };
    auto first = m_inbox.drain(blocking, storeOpen());
    VELKANI_WAIT_EQ(started, 1);
    EXPECT_TRUE(m_inbox.draining());
    offer(2, 3);
    await(m_inbox.drain(blocking, storeOpen()));
    EXPECT_EQ(started, 1);

    release.finish();
    await(std::move(first));
    EXPECT_EQ(started, 2);
    EXPECT_EQ(m_inbox.waiting(), 1u);
    await(m_inbox.drain(blocking, storeOpen()));
    EXPECT_EQ(started, 3);
    EXPECT_EQ(m_confirmed, (std::vector<std::string> { "id0", "id1", "id2" }));
}

TEST_F(EarlyInboxDrainTest, a_store_that_closes_during_the_drain_holds_the_rest_for_the_relay)
{
    offer(0, 3);
    int handled = 0;
    auto closing = [this, &handled](Json) -> QCoro::Task<InboundEnd> {
        ++handled;
        m_open = false;
        co_return InboundEnd::acknowledge;
    };
    await(m_inbox.drain(closing, storeOpen()));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(m_confirmed, std::vector<std::string> { "id0" });
    EXPECT_EQ(logged(u"msg"_s, u"inbox_held"), std::vector<std::string> { R"({"n":2,"why":"store_closed"})" });
}

// The early inbox of a state through the local relay and the inbound road.
// Knocks are what the road takes to their end without the account's keys;
// a message to this state, whose identity is not loaded, is left to the
// relay.
class EarlyInboxTest : public RelayStateTest {
protected:
    EarlyInboxTest() { startWithFreshLog(m_clock, m_mark); }

    // Registers the account, then starts over with a state whose data is not
    // ready.
    QString registered()
    {
        connectLive();
        settle();
        restart();
        m_account = *stored(u"velkani.account_id"_s);
        return m_account;
    }
    // Knocks, which the road acknowledges when it gets them; `from` numbers them.
    void queueMessages(const QString& account, int n, int from = 0)
    {
        m_knocks += n;
        for (int i = from; i < from + n; ++i)
            relay().queue->enqueue(account, std::nullopt,
                Json { { "type", "knock" }, { "from", kStranger }, { "ciphertext", "kn1.c" + std::to_string(i) } });
    }
    // A message the road leaves with the relay.
    void queueLeft(const QString& account)
    {
        relay().queue->enqueue(account, std::nullopt, Json { { "from", kStranger }, { "ciphertext", "left" } });
    }
    // How many knocks the road took to their end so far: the relay keeps the others.
    int handled() const
    {
        int kept = 0;
        for (const auto& item : LocalRelay::get().queue->pending(m_account, std::nullopt))
            kept += item.payload.value("type", "") == "knock" ? 1 : 0;
        return m_knocks - kept;
    }

    QString m_account;
    int m_knocks = 0;

    static constexpr const char* kStranger = "5e1c0a7f-3b2d-4c8e-9a61-0f4d2b7c9e99";
};
TEST_F(EarlyInboxTest, events_beyond_300_stay_unacknowledged_until_the_store_settles)
{
    const QString account = registered();
    queueMessages(account, 301);

    connectLive();
    VELKANI_WAIT_EQ(count(u"error"_s, u"inbox_overflow"), 1u);
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 300u);
    settle();
    EXPECT_EQ(handled(), 0);
    EXPECT_EQ(undelivered(account), 301u);
    EXPECT_EQ(logged(u"error"_s, u"inbox_overflow"), std::vector<std::string> { R"({"cap":300})" });

    // The relay delivers all of them again; the waiting ones are not doubled.
    rejoin();
    settle();
    EXPECT_EQ(state().inbound().earlyInboxWaiting(), 300u);
    EXPECT_EQ(count(u"error"_s, u"inbox_overflow"), 1u);
    EXPECT_EQ(undelivered(account), 301u);

    openStore();
    state().update([](AppStateValues& v) { v.dataReady = true; });
    Completion opening;
    opening.finish();
    await(state()._drainWhenStoreSettles(opening));
    VELKANI_WAIT_EQ(handled(), 300);
    EXPECT_EQ(logged(u"msg"_s, u"inbox_drain"), std::vector<std::string> { R"({"n":300})" });
    VELKANI_WAIT_EQ(undelivered(account), 1u);

    // The one beyond the cap comes at the next join and is handled at once.
    rejoin();
    VELKANI_WAIT_EQ(undelivered(account), 0u);
    VELKANI_WAIT_EQ(handled(), 301);
}

TEST_F(EarlyInboxTest, an_event_during_an_opening_that_outlasted_the_boot_wait_waits_for_the_opening)
{
    const QString account = registered();
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    ASSERT_TRUE(ensureCipherLibrary());
    queueMessages(account, 1);
    // The database thread is busy until released, so the opening (and its
    // load of the old wire ids) outlasts the boot's wait.
    DatabaseHold busy;
    auto booting = state()._bootInitStore();
    drainEvents();
    advance(std::chrono::seconds(12));
    VELKANI_WAIT_TRUE(state().values().dataReady);
    ASSERT_FALSE(state().messageStore().isOpen());

    connectLive();
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 1u);
    settle();
    EXPECT_EQ(handled(), 0);

    busy.open();
    VELKANI_WAIT_EQ(handled(), 1);
    VELKANI_WAIT_EQ(undelivered(account), 0u);
    EXPECT_EQ(state().inbound().earlyInboxWaiting(), 0u);
}

TEST_F(EarlyInboxTest, unlocking_drains_what_waited_and_the_rest_comes_at_the_next_join)
{
    const QString account = registered();
    state().update([](AppStateValues& v) { v.dataReady = true; });
    connectLive();
    state().update([](AppStateValues& v) { v.locked = true; });
    queueMessages(account, 305);

    rejoin();
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 300u);
    VELKANI_WAIT_EQ(count(u"error"_s, u"inbox_overflow"), 1u);
    settle();
    EXPECT_EQ(handled(), 0);
    EXPECT_EQ(undelivered(account), 305u);

    // Unlocking reopens the store, then drains.
    openStore();
    state().update([](AppStateValues& v) { v.locked = false; });
    await(state()._drainPreHydrationInbox());
    VELKANI_WAIT_EQ(handled(), 300);
    EXPECT_EQ(state().inbound().earlyInboxWaiting(), 0u);
    VELKANI_WAIT_EQ(undelivered(account), 5u);

    rejoin();
    VELKANI_WAIT_EQ(undelivered(account), 0u);
    VELKANI_WAIT_EQ(handled(), 305);
    EXPECT_EQ(count(u"error"_s, u"inbox_overflow"), 1u);
}

TEST_F(EarlyInboxTest, an_event_the_road_leaves_stays_with_the_relay_and_the_drain_goes_on)
{
    const QString account = registered();
    queueMessages(account, 1, 0);
    queueLeft(account);
    queueMessages(account, 1, 2);
    connectLive();
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 3u);

    openStore();
    state().update([](AppStateValues& v) { v.dataReady = true; });
    await(state()._drainPreHydrationInbox());
    VELKANI_WAIT_EQ(handled(), 2);
    VELKANI_WAIT_EQ(undelivered(account), 1u);
    EXPECT_EQ(LocalRelay::get().queue->pending(account, std::nullopt).front().payload["ciphertext"], "left");
}

TEST_F(EarlyInboxTest, nothing_is_handled_or_acknowledged_into_a_closed_store)
{
    const QString account = registered();
    state().update([](AppStateValues& v) { v.dataReady = true; });
    queueMessages(account, 1);

    connectLive();
    VELKANI_WAIT_EQ(count(u"msg"_s, u"inbound_held"), 1u);
    settle();
    EXPECT_EQ(handled(), 0);
    EXPECT_EQ(undelivered(account), 1u);
}

TEST_F(EarlyInboxTest, a_drain_while_the_store_stayed_closed_leaves_the_events_to_the_relay)
{
    const QString account = registered();
    queueMessages(account, 2);
    connectLive();
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 2u);

    Completion opening;
    auto draining = state()._drainWhenStoreSettles(opening);
    advance(std::chrono::seconds(60));
    await(std::move(draining));

    EXPECT_EQ(count(u"error"_s, u"drain_store_unsettled"), 1u);
    EXPECT_EQ(handled(), 0);
    EXPECT_EQ(state().inbound().earlyInboxWaiting(), 0u);
    EXPECT_EQ(undelivered(account), 2u);
}

} // namespace
} // namespace velkani::test
