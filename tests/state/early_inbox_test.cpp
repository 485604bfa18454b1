// Message events that arrive before the database can take them: they wait
// unacknowledged (at most 300), the rest comes again at the next join, and
// the drain handles and acknowledges them once the store has settled.
#include "app/state/completion.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class EarlyInboxTest : public RelayStateTest {
protected:
    // Registers the account, then starts over with a state whose data is not ready.
    QString registered()
    {
        connectLive();
        restart();
        return *stored(u"velkani.account_id"_s);
    }
    void queueMessages(const QString& account, int n)
    {
        for (int i = 0; i < n; ++i)
            relay().queue->enqueue(account, std::nullopt,
                Json { { "from", "5e1c0a7f-3b2d-4c8e-9a61-0f4d2b7c9e99" }, { "ciphertext", "c" + std::to_string(i) } });
    }
    int handled() const { return m_state->laterSteps().runs(u"handle_incoming"); }
};

TEST_F(EarlyInboxTest, events_beyond_300_stay_unacknowledged_until_the_store_settles)
{
    const QString account = registered();
    queueMessages(account, 301);

    connectLive();
    VELKANI_WAIT_EQ(count(u"error"_s, u"inbox_overflow"), 1u);
    VELKANI_WAIT_EQ(state().earlyInboxWaiting(), 300u);
    settle();
    EXPECT_EQ(handled(), 0);
    EXPECT_EQ(undelivered(account), 301u);
    EXPECT_EQ(logged(u"error"_s, u"inbox_overflow"), std::vector<std::string> { R"({"cap":300})" });

    // The relay delivers all of them again; the waiting ones are not doubled.
    rejoin();
    settle();
    EXPECT_EQ(state().earlyInboxWaiting(), 300u);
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
    VELKANI_WAIT_EQ(state().earlyInboxWaiting(), 2u);

    Completion opening;
    auto draining = state()._drainWhenStoreSettles(opening);
    advance(std::chrono::seconds(60));
    await(std::move(draining));

    EXPECT_EQ(count(u"error"_s, u"drain_store_unsettled"), 1u);
    EXPECT_EQ(handled(), 0);
    EXPECT_EQ(state().earlyInboxWaiting(), 0u);
    EXPECT_EQ(undelivered(account), 2u);
}

} // namespace
} // namespace velkani::test
