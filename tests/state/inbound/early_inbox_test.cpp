// Message events that arrive before the database can take them: they wait
// unacknowledged (at most 300), the rest comes again at the next join, and
// the drain hands them one by one to the inbound handler once the store has
// settled or the app was unlocked, acknowledging each one the handler
// answered to acknowledge.
#include "app/state/common/completion.h"
#include "app/state/inbound/family/inbound_family.h"
#include "tests/state/fresh_log.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class EarlyInboxTest : public RelayStateTest {
protected:
    EarlyInboxTest() { startWithFreshLog(m_clock, m_mark); }

    // Registers the account, then starts over with a state whose data is not
    // ready and whose inbound handler counts what it is given.
    QString registered()
    {
        connectLive();
        settle();
        restart();
        state().inboundHandler = [this](Json) { return counted(); };
        return *stored(u"velkani.account_id"_s);
    }
    QCoro::Task<InboundEnd> counted()
    {
        ++m_handled;
        co_return InboundEnd::acknowledge;
    }
    void queueMessages(const QString& account, int n)
    {
        for (int i = 0; i < n; ++i)
            relay().queue->enqueue(account, std::nullopt,
                Json { { "from", "5e1c0a7f-3b2d-4c8e-9a61-0f4d2b7c9e99" }, { "ciphertext", "c" + std::to_string(i) } });
    }
    int handled() const { return m_handled; }

    // Gives the state a handler that records each message's ciphertext,
    // throws the first time it meets `failing` and leaves `left` to the relay.
    void recordInbound(std::string failing, std::string left = {})
    {
        m_failing = std::move(failing);
        m_left = std::move(left);
        state().inboundHandler = [this](Json data) { return record(std::move(data)); };
    }
    QCoro::Task<InboundEnd> record(Json data)
    {
        const std::string text = data.value("ciphertext", std::string());
        m_seen.push_back(text);
        if (text == m_failing && !std::exchange(m_failed, true))
            throw std::runtime_error("handler failed");
        co_return text == m_left ? InboundEnd::leave : InboundEnd::acknowledge;
    }
    static std::vector<std::string> ciphertexts(int from, int to)
    {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i)
            out.push_back("c" + std::to_string(i));
        return out;
    }

    int m_handled = 0;
    std::vector<std::string> m_seen;
    std::string m_failing;
    std::string m_left;
    bool m_failed = false;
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
    EXPECT_EQ(handled(), 300);
    EXPECT_EQ(logged(u"msg"_s, u"inbox_drain"), std::vector<std::string> { R"({"n":300})" });
    VELKANI_WAIT_EQ(undelivered(account), 1u);

    // The one beyond the cap comes at the next join and is handled at once.
    rejoin();
    VELKANI_WAIT_EQ(undelivered(account), 0u);
    EXPECT_EQ(handled(), 301);
}

TEST_F(EarlyInboxTest, a_throwing_message_neither_stops_the_drain_after_unlock_nor_is_lost)
{
    const QString account = registered();
    recordInbound("c7");
    state().update([](AppStateValues& v) { v.dataReady = true; });
    connectLive();
    state().update([](AppStateValues& v) { v.locked = true; });
    queueMessages(account, 305);

    rejoin();
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 300u);
    VELKANI_WAIT_EQ(count(u"error"_s, u"inbox_overflow"), 1u);
    settle();
    EXPECT_TRUE(m_seen.empty());
    EXPECT_EQ(undelivered(account), 305u);

    // Unlocking reopens the store, then drains.
    openStore();
    state().update([](AppStateValues& v) { v.locked = false; });
    await(state()._drainPreHydrationInbox());
    EXPECT_EQ(m_seen, ciphertexts(0, 300));
    EXPECT_EQ(count(u"error"_s, u"inbox_item_failed"), 1u);
    EXPECT_EQ(state().inbound().earlyInboxWaiting(), 0u);
    // The one that threw stays with the relay beside the five beyond the cap.
    VELKANI_WAIT_EQ(undelivered(account), 6u);

    m_seen.clear();
    rejoin();
    VELKANI_WAIT_EQ(undelivered(account), 0u);
    std::vector<std::string> again { "c7" };
    for (const std::string& text : ciphertexts(300, 305))
        again.push_back(text);
    EXPECT_EQ(m_seen, again);
    EXPECT_EQ(count(u"error"_s, u"inbox_overflow"), 1u);
}

TEST_F(EarlyInboxTest, an_event_the_handler_leaves_stays_with_the_relay_and_the_drain_goes_on)
{
    const QString account = registered();
    recordInbound({}, "c1");
    queueMessages(account, 3);
    connectLive();
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 3u);

    openStore();
    state().update([](AppStateValues& v) { v.dataReady = true; });
    await(state()._drainPreHydrationInbox());
    EXPECT_EQ(m_seen, ciphertexts(0, 3));
    VELKANI_WAIT_EQ(undelivered(account), 1u);
    EXPECT_EQ(LocalRelay::get().queue->pending(account, std::nullopt).front().payload["ciphertext"], "c1");
}

TEST_F(EarlyInboxTest, a_drain_asked_for_while_one_runs_leaves_the_new_arrivals_for_the_next)
{
    const QString account = registered();
    Completion release;
    int started = 0;
    state().inboundHandler = [&release, &started](Json) -> QCoro::Task<InboundEnd> {
        ++started;
        co_await release.wait();
        co_return InboundEnd::acknowledge;
    };
    queueMessages(account, 2);
    connectLive();
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 2u);
    openStore();

    auto first = state()._drainPreHydrationInbox();
    VELKANI_WAIT_EQ(started, 1);
    relay().live->push(account, u"message:new"_s,
        Json { { "id", "late" }, { "from", "5e1c0a7f-3b2d-4c8e-9a61-0f4d2b7c9e99" }, { "ciphertext", "late" } });
    VELKANI_WAIT_EQ(state().inbound().earlyInboxWaiting(), 1u);
    await(state()._drainPreHydrationInbox());
    EXPECT_EQ(started, 1);

    release.finish();
    await(std::move(first));
    EXPECT_EQ(started, 2);
    EXPECT_EQ(state().inbound().earlyInboxWaiting(), 1u);
    await(state()._drainPreHydrationInbox());
    EXPECT_EQ(started, 3);
    VELKANI_WAIT_EQ(undelivered(account), 0u);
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
