// What the desktop shows of calls, through a whole settings load, the real
// encrypted database and the real notification path to a recording
// notification server on a private bus: the incoming-call notification and
// the window, notification actions and armed answers, answering, and the
// call log with its missed-call notification and badge.

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/data/message_store.h"
#include "app/desktop/push_service.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "tests/state/notifications_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// Fixture whose tests call load() themselves, so that settings can be put into the store first.
// Offers go in through the calls family, and results are read from the recorded notifications, the
// log events and the call log.
class CallSurfaceTest : public test::NotificationsTest {
protected:
    void SetUp() override
    {
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        NotificationsTest::SetUp();
    }
    void TearDown() override
    {
        if (m_state) {
            m_state->callEngine().shutdown();
            test::drainEvents();
        }
        NotificationsTest::TearDown();
    }
    CallsFamily& calls() { return m_state->calls(); }
    CallEngine& engine() { return m_state->callEngine(); }
    static qint64 now() { return Clock::instance().nowMs(); }
    // A fresh offer from `from`, as the relay delivered it now.
    void offer(const QString& from, const QString& callId, Json more = Json::object())
    {
        Json signal { { "op", "call" }, { "kind", "offer" }, { "callId", callId.toStdString() },
            { "sdp", { { "type", "offer" }, { "sdp", "v=0" } } }, { "_relayAt", now() } };
        // Fields in more are added to the offer or replace its defaults. Without them it says
        // nothing about showing the caller or about video.
        for (const auto& [key, value] : more.items())
            signal[key] = value;
        // Goes through the calls family and not straight to the engine, so what the state does
        // around an offer, such as applying an armed answer, is tested too.
        calls().dispatchCallCtl(from, std::move(signal));
    }
    void endRing()
    {
        engine().reject();
        // Waits only until the ring is over, not until the engine is idle.
        VELKANI_WAIT_TRUE(engine().phase() != CallPhase::incoming);
        settle();
    }
    CallSession session(const QString& peer, bool incoming, std::optional<qint64> offerTs = std::nullopt)
    {
        // A session for the call log alone, with no call placed. Each has its own id, so two for
        // one peer make two entries. The offer time is in seconds, unlike the milliseconds of
        // now().
        return CallSession(newCallId(), incoming, peer, true, false, offerTs);
    }
    // The list of the live state, newest entry first, so an index points to another entry once a
    // call is recorded.
    const std::vector<CallLogEntry>& callLog() const { return m_state->storeBacked().callLog; }
};

TEST_F(CallSurfaceTest, an_incoming_call_notifies_only_in_the_background_and_hides_the_caller_when_asked)
{
    load();
    setForeground(true);
    offer(kAlice, u"1000000000000001"_s);
    ASSERT_EQ(engine().phase(), CallPhase::incoming);
    settle();
    // An id of 0 means the server was given no such notification.
    EXPECT_EQ(serverIdOf(PushService::kIncomingCallId), 0u);
    endRing();

    setForeground(false);
    offer(kAlice, u"1000000000000002"_s);
    settle();
    std::vector<Json> shown = notifiesOf(PushService::kIncomingCallId);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["summary"], ":Alice"); // the nickname: Alice announced no handle
    EXPECT_EQ(shown[0]["body"], "Incoming Velkani call — tap to answer");
    EXPECT_TRUE(m_window.isVisible());
    // Kept before the ring ends, because the close record is matched against this id; a close of
    // some other notification does not count.
    const uint ringing = serverIdOf(PushService::kIncomingCallId);
    endRing();
    bool closed = false;
    for (const Json& record : records("close"))
        closed = closed || record["id"] == ringing;
    EXPECT_TRUE(closed);

    setForeground(false);
    offer(kAlice, u"1000000000000003"_s, { { "show", false }, { "video", true } });
    settle();
    shown = notifiesOf(PushService::kIncomingCallId);
    ASSERT_FALSE(shown.empty());
    // The list still holds the earlier call's notification, so the last one is read.
    EXPECT_EQ(shown.back()["summary"], "Velkani call");
    EXPECT_EQ(shown.back()["body"], "Incoming Velkani video call — tap to answer");
    endRing();
}

TEST_F(CallSurfaceTest, the_user_hiding_callers_titles_every_incoming_call_velkani_call)
{
    // Put before load(), which reads the stored settings. The offer itself does not ask to hide
    // Bob, so the neutral title comes from this setting alone.
    put(u"velkani.call_hide_peer_id"_s, u"1"_s);
    load();
    setForeground(false);
    offer(kBob, u"1000000000000004"_s);
    settle();
    const std::vector<Json> shown = notifiesOf(PushService::kIncomingCallId);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["summary"], "Velkani call");
    endRing();
}

TEST_F(CallSurfaceTest, an_armed_answer_takes_only_the_call_it_names_and_an_unkeyed_one_arms_nothing)
{
    load();
    setForeground(true);
    const QString named = u"2000000000000001"_s;
    // Nothing rings yet, so the answer is kept for the call with this id.
    m_state->_ringActionFor(callCid(named), u"answer"_s);
    EXPECT_EQ(count(u"call"_s, u"notif_answer_armed"), 1u);

    offer(kBob, u"2000000000000002"_s);
    test::drainEvents();
    // Another call arrives first: it goes on ringing, and the armed answer is not used up by it.
    EXPECT_EQ(engine().phase(), CallPhase::incoming);
    EXPECT_EQ(count(u"call"_s, u"wake_ring_applied"), 0u);
    endRing();

    offer(kAlice, named);
    EXPECT_EQ(logged(u"call"_s, u"wake_ring_applied"), std::vector<std::string> { R"({"answer":true})" });
    VELKANI_WAIT_TRUE(engine().phase() != CallPhase::incoming);
    // The armed answer was given once the engine was ringing, not too early.
    EXPECT_EQ(count(u"call"_s, u"accept_not_ringing"), 0u);
    engine().hangUp();

    // With no call id and nothing ringing there is no call to wait for, so the next offer is not
    // answered. The count of applied answers stays at 1, from the named call.
    m_state->_ringActionFor(std::nullopt, u"answer"_s);
    EXPECT_EQ(count(u"call"_s, u"answer_unkeyed_not_armed"), 1u);
    offer(kBob, u"2000000000000003"_s);
    test::drainEvents();
    EXPECT_EQ(engine().phase(), CallPhase::incoming);
    EXPECT_EQ(count(u"call"_s, u"wake_ring_applied"), 1u);
    endRing();
}

TEST_F(CallSurfaceTest, answer_while_calling_out_is_ignored_and_a_second_accept_tap_never_reaches_the_engine)
{
    load();
    setForeground(true);
    await(engine().startCall(kBob, false));
    ASSERT_EQ(engine().phase(), CallPhase::outgoing);
    // The same unkeyed answer during an outgoing call takes another branch: it is ignored, and the
    // phase is logged.
    m_state->_ringActionFor(std::nullopt, u"answer"_s);
    EXPECT_EQ(logged(u"call"_s, u"notif_answer_ignored"), std::vector<std::string> { R"({"phase":"outgoing"})" });
    // The address book's call waits for none: another call runs.
    calls()._abStartCall(kAlice, false, false);
    EXPECT_EQ(count(u"abook"_s, u"call_busy"), 1u);
    engine().hangUp();
    VELKANI_WAIT_TRUE(engine().phase() != CallPhase::outgoing);

    offer(kAlice, u"3000000000000001"_s);
    ASSERT_EQ(engine().phase(), CallPhase::incoming);
    // Both tasks start at once and are awaited only afterwards, so the second tap arrives while
    // the first is still being carried out.
    QCoro::Task<> first = calls().rings().acceptIncomingCall();
    QCoro::Task<> second = calls().rings().acceptIncomingCall();
    await(std::move(second));
    await(std::move(first));
    // The first answer left incoming at once: the second tap stops before the engine.
    EXPECT_EQ(count(u"call"_s, u"accept"), 1u);
    // Either guard may stop the second tap, depending on how far the first has come, so the sum is
    // checked.
    EXPECT_EQ(count(u"call"_s, u"accept_not_ringing") + count(u"call"_s, u"accept_dup_tap"), 1u);
    EXPECT_FALSE(calls().rings().answering());
}

TEST_F(CallSurfaceTest, a_fresh_missed_call_in_the_background_notifies_and_a_declined_one_only_counts)
{
    load();
    setForeground(true);
    calls().log()._recordCall(session(kAlice, true), CallEndReason::noAnswer, 0);
    settle();
    // In the foreground the call is logged without a notification; it is one of the three entries
    // counted below.
    EXPECT_EQ(serverIdOf(PushService::missedIdFor(kAlice)), 0u);

    setForeground(false);
    calls().log()._recordCall(session(kAlice, true), CallEndReason::noAnswer, 0);
    // Both calls go unanswered in the background, but only the one that was not declined notifies.
    // Ids are made per peer, so Alice's and Bob's can be checked apart.
    calls().log()._recordCall(session(kBob, true), CallEndReason::declined, 0);
    settle();
    const std::vector<Json> shown = notifiesOf(PushService::missedIdFor(kAlice));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["summary"], ":Alice"); // the nickname: Alice announced no handle
    EXPECT_EQ(shown[0]["body"], "Missed call");
    EXPECT_EQ(serverIdOf(PushService::missedIdFor(kBob)), 0u);
    ASSERT_EQ(callLog().size(), 3u);
    EXPECT_TRUE(m_state->chats().hasUnseenMissedCall());

    m_state->chats().markCallsSeen();
    EXPECT_FALSE(m_state->chats().hasUnseenMissedCall());
    calls().log()._recordCall(session(kBob, false), CallEndReason::noAnswer, 0);
    // An outgoing call that nobody answered is not a missed call.
    EXPECT_FALSE(m_state->chats().hasUnseenMissedCall());
    // The clock moves only when told to. Without this step the next entry would bear the very time
    // at which the calls were marked seen.
    m_clock.advance(1s);
    calls().log()._recordCall(session(kBob, true), CallEndReason::declined, 0);
    // A declined incoming call raises the badge although it sent no notification.
    EXPECT_TRUE(m_state->chats().hasUnseenMissedCall());
}

TEST_F(CallSurfaceTest, an_entry_takes_the_offer_time_clamped_to_the_relays_and_now_for_a_time_out_of_reach)
{
    load();
    setForeground(true);
    // The relay had the offer ten seconds ago, while its own time lies 30 seconds ahead. With now
    // at 1,000,000 ms, the relay time is 990,000 and the offer claims 1,030,000; the entry takes
    // 990,000.
    const qint64 relayAt = now() - 10'000;
    Json signal { { "op", "call" }, { "kind", "offer" }, { "callId", "4000000000000001" },
        { "sdp", { { "type", "offer" }, { "sdp", "v=0" } } }, { "_relayAt", relayAt }, { "ts", now() / 1000 + 30 } };
    calls().dispatchCallCtl(kAlice, std::move(signal));
    ASSERT_EQ(engine().phase(), CallPhase::incoming);
    endRing();
    ASSERT_EQ(callLog().size(), 1u);
    EXPECT_EQ(callLog()[0].ts, relayAt);
    EXPECT_EQ(callLog()[0].reason, u"declined"_s);

    const qint64 beforeRows = now();
    // One offer time lies an hour ahead and the other 1000 seconds after 1970. Neither is
    // believed, and both entries take the present time, which can be compared exactly because the
    // clock stands still.
    calls().log()._recordCall(session(kBob, false, now() / 1000 + 3600), CallEndReason::hangup, 0);
    calls().log()._recordCall(session(kBob, false, 1000), CallEndReason::hangup, 0);
    EXPECT_EQ(callLog()[0].ts, beforeRows);
    EXPECT_EQ(callLog()[1].ts, beforeRows);

    // Stored with booleans as 1 and 0; the row ids come back to the entries.
    VELKANI_WAIT_TRUE(std::all_of(callLog().begin(), callLog().end(), [](const CallLogEntry& e) { return e.id; }));
    const std::vector<Json> rows = await(m_state->messageStore().loadCallLog());
    ASSERT_EQ(rows.size(), 3u);
    for (const Json& row : rows) {
        // The row is told by its peer and not by its place: only Alice's call came in.
        const bool in = row["peer"] == kAlice.toStdString();
        EXPECT_EQ(row["incoming"], in ? 1 : 0) << row.dump();
        EXPECT_EQ(row["connected"], 0) << row.dump();
        EXPECT_EQ(row["video"], 0) << row.dump();
    }
}

TEST_F(CallSurfaceTest, a_group_call_reported_twice_is_one_entry_and_removal_reaches_the_database)
{
    load();
    for (int i = 0; i < 2; ++i)
        calls().log()._recordGroupCall(u"team-7"_s, u"gcall-0000000001"_s, true, 42, false, u"hangup"_s, now(), true);
    // Both reports carry the same call id, so the second adds neither an entry nor a log event.
    ASSERT_EQ(callLog().size(), 1u);
    EXPECT_EQ(callLog()[0].peer, u"g:team-7"_s);
    EXPECT_EQ(logged(u"gcall"_s, u"logged"),
        std::vector<std::string> { R"({"dir":"out","v":true,"why":"hangup","dur":42})" });
    // The row id arrives only after the database has written the entry. Waiting for it makes sure
    // there is a row to delete later.
    VELKANI_WAIT_TRUE(callLog()[0].id.has_value());
    calls().log()._recordCall(session(kAlice, true), CallEndReason::noAnswer, 0);
    VELKANI_WAIT_TRUE(callLog()[0].id.has_value());

    // Alice's later call stands at 0, so index 1 is the group call.
    await(calls().log().deleteCallLogEntry(callLog()[1]));
    EXPECT_EQ(await(m_state->messageStore().loadCallLog()).size(), 1u);
    await(calls().log().clearCallLog());
    // Clearing empties both the list in memory and the table, which are checked separately.
    EXPECT_TRUE(callLog().empty());
    EXPECT_TRUE(await(m_state->messageStore().loadCallLog()).empty());
    EXPECT_EQ(count(u"call"_s, u"log_cleared"), 1u);
}

} // namespace
} // namespace velkani
