// Group call rings through a whole settings load, the real encrypted
// database, the group's control path and the real group call engine with
// test sources, on the manual clock: the call-log entry each unjoined ring
// leaves, answers and declines from notifications (also armed before the
// invitation), the answered join with its waits and its notices.

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/calls/group_call_engine.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/inbound_family.h"
#include "tests/state/notifications_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// The group's own id, which the signals carry as "gid" and which rings are looked up by; kGroup is
// the key of its chat, where the call-log entries are filed.
const QString kGid = u"team-7"_s;
const QString kMe = u"acct-me-000001"_s;

// A test sends group signals through control(), moves the manual clock with pass(), and reads the
// outcome from the rings, the engine and the call log. Each test starts with a loaded state, one
// group chat and the app in the background.
class GroupRingsTest : public test::NotificationsTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp and load(), so both values are in place by the time the state
        // is loaded.
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        NotificationsTest::SetUp();
        load();
        m_state->update([](AppStateValues& v) { v.accountId = kMe; });
        // The group's chat with me and nine other members.
        QStringList members { kMe };
        // Members are acct-0 to acct-8. callOf() names its callers from the same range, so a test
        // that needs more than nine others must raise this bound too.
        for (int i = 0; i < 9; ++i)
            members.append(u"acct-"_s + QString::number(i));
        chat(kGroup) = Conversation(
            Contact(kGroup, u"Team"_s, QString()), {}, 0, true, Group(kGid, u"Team"_s, members, {}, 1, kMe));
        // The background is the starting point the camera checks rely on: a join opens the camera
        // only where the answer has brought the window up.
        setForeground(false);
    }
    void TearDown() override
    {
        // The state may be absent if SetUp stopped early. Both engines shut down and the queued
        // events run while the state still exists, before the base TearDown.
        if (m_state) {
            await(engine().shutdown());
            m_state->callEngine().shutdown();
            test::drainEvents();
        }
        NotificationsTest::TearDown();
    }
    GroupRings& rings() { return m_state->calls().groupRings(); }
    GroupCallEngine& engine() { return m_state->groupCallEngine(); }
    static qint64 now() { return Clock::instance().nowMs(); }
    // Pads the number to eight digits, so callId(1) is "ringcall00000001". Equal numbers give
    // equal ids, so within a test a new call needs a new number.
    static QString callId(int n) { return u"ringcall"_s + QString::number(n).rightJustified(8, u'0'); }
    // Returns only after the handler has finished and the queued events have run, so a test can
    // check the effects on the next line without waiting.
    void control(const QString& from, Json signal, GroupControlOptions options = {})
    {
        signal["op"] = "gcall";
        await(m_state->inbound().groupControls().applyGroupControl(from, kGroup, std::move(signal), options));
        test::drainEvents();
    }
    static Json signal(const char* kind, const QString& cid, Json more = Json::object())
    {
        Json map { { "kind", kind }, { "gid", kGid }, { "cid", cid } };
        // Merged last, so a key in `more` replaces one of the three set above. "op" is left to
        // control().
        map.update(more);
        return map;
    }
    // The default time is read from the clock at each call, not once. An earlier relayAt stands
    // for an invitation that was delivered late.
    void invite(const QString& cid, bool video = false, qint64 relayAt = now())
    {
        control(u"acct-0"_s, signal("invite", cid, video ? Json { { "video", true } } : Json::object()),
            { .relayAtMs = relayAt });
    }
    // `others` members in the call of `cid`: acct-0's invite, then joins.
    void callOf(const QString& cid, bool video, int others)
    {
        // The inviter counts as one of `others`: with 4, acct-0 invites and acct-1 to acct-3 join.
        invite(cid, video);
        for (int i = 1; i < others; ++i)
            control(u"acct-"_s + QString::number(i), signal("join", cid));
    }
    void pass(std::chrono::milliseconds span)
    {
        // Small steps let the work that one timer starts set its next timer before the clock moves
        // on; one big jump would skip such chains. A span that is no multiple of 250 ms is rounded
        // up, so 300 ms moves the clock by 500 ms.
        for (std::chrono::milliseconds done { 0 }; done < span; done += 250ms) {
            m_clock.advance(250ms);
            test::drainEvents();
        }
    }
    // The answered join, waited through on the manual clock.
    void waitForAnsweredJoin()
    {
        // One interval more than the number of channel checks, so the join gets past its last
        // check even if no relay channel ever opens. What remains no longer depends on the manual
        // clock and is waited for below.
        pass(GroupRings::kJoinCheckEvery * (GroupRings::kChannelChecks + 1));
        VELKANI_WAIT_TRUE(!rings().answeredJoinRunning());
    }
    // The group's call-log entries, newest first.
    std::vector<CallLogEntry> groupEntries() const
    {
        // Returns copies in the log's own order. Keep an entry by value, since a reference into
        // the returned vector dies with the statement.
        std::vector<CallLogEntry> out;
        for (const CallLogEntry& entry : m_state->storeBacked().callLog) {
            if (entry.peer == kGroup)
                out.push_back(entry);
        }
        return out;
    }
};

TEST_F(GroupRingsTest, an_unanswered_ring_leaves_one_missed_entry_at_its_time_and_the_callers_end_stops_its_timer)
{
    // Five seconds back, to tell two times apart: the entry must carry the relay's time, while the
    // 45 s time-out counts from the arrival. Counted from the relay's time, the ring would end
    // after 40 s and the check at 44 s would fail.
    const qint64 rungAt = now() - 5'000;
    invite(callId(1), false, rungAt);
    EXPECT_TRUE(rings().ringing(kGid));
    pass(44s);
    EXPECT_TRUE(groupEntries().empty());
    pass(1s);
    EXPECT_FALSE(rings().ringing(kGid));
    ASSERT_EQ(groupEntries().size(), 1u);
    const CallLogEntry missed = groupEntries().front();
    EXPECT_TRUE(missed.incoming && !missed.connected && missed.missed());
    EXPECT_EQ(missed.reason, u"noAnswer"_s);
    EXPECT_EQ(missed.ts, rungAt);
    // Comparing the whole list also proves that the ring ended just once.
    EXPECT_EQ(logged(u"gcall"_s, u"ring_over"), std::vector<std::string> { R"({"why":"timeout"})" });

    invite(callId(2), true);
    control(u"acct-0"_s, signal("leave", callId(2), { { "end", true } }));
    EXPECT_FALSE(rings().ringing(kGid));
    // Goes past the 45 s time-out, so a timer left running by the ended ring would show up as a
    // third entry or another ring_over.
    pass(46s);
    ASSERT_EQ(groupEntries().size(), 2u);
    EXPECT_EQ(groupEntries().front().reason, u"noAnswer"_s);
    EXPECT_TRUE(groupEntries().front().video);
    EXPECT_EQ(logged(u"gcall"_s, u"ring_over").back(), R"({"why":"ended"})");
    EXPECT_EQ(count(u"gcall"_s, u"ring_over"), 2u);
}

TEST_F(GroupRingsTest, another_own_device_joining_is_answered_elsewhere_and_a_decline_from_the_notification_is_declined)
{
    invite(callId(1));
    // A join from the own account, marked as self-sync, ends the ring here with an entry that does
    // not count as missed.
    control(kMe, signal("join", callId(1)), { .selfSync = true });
    EXPECT_FALSE(rings().ringing(kGid));
    ASSERT_EQ(groupEntries().size(), 1u);
    EXPECT_EQ(groupEntries().front().reason, u"answeredElsewhere"_s);
    EXPECT_FALSE(groupEntries().front().missed());

    invite(callId(2));
    // The ring already exists, so the decline is matched by its key and applied at once, without
    // being armed.
    m_state->_ringActionFor(callCid(callId(2)), u"ring_decline"_s);
    EXPECT_EQ(logged(u"gcall"_s, u"ring_applied").back(), R"({"answer":false})");
    EXPECT_EQ(logged(u"gcall"_s, u"ring_target").back(), R"({"by_cid":true})");
    ASSERT_EQ(groupEntries().size(), 2u);
    EXPECT_EQ(groupEntries().front().reason, u"declined"_s);
    // Its time-out later adds nothing.
    pass(46s);
    EXPECT_EQ(groupEntries().size(), 2u);
    EXPECT_FALSE(engine().active());
}

TEST_F(GroupRingsTest, an_answer_armed_before_the_invitation_joins_only_its_own_call_and_only_while_fresh)
{
    // Armed 61 s before: the invitation only rings.
    m_state->_ringActionFor(callCid(callId(1)), u"ring_answer"_s);
    // No ring has this key yet, so the action is kept for a later invitation. The 61 s here and
    // the 50 s further down lie on either side of how long it stays fresh.
    EXPECT_EQ(count(u"call"_s, u"wake_ring_action"), 1u);
    pass(61s);
    invite(callId(1));
    EXPECT_EQ(count(u"gcall"_s, u"ring_applied"), 0u);
    control(u"acct-0"_s, signal("leave", callId(1), { { "end", true } }));

    // Armed for another call's key: nothing.
    m_state->_ringActionFor(callCid(callId(2)), u"ring_answer"_s);
    // Still within the fresh time, so the differing key alone must keep call 3 from being joined.
    pass(50s);
    invite(callId(3), true);
    EXPECT_EQ(count(u"gcall"_s, u"ring_applied"), 0u);
    control(u"acct-0"_s, signal("leave", callId(3), { { "end", true } }));

    // Armed 50 s before its own invitation: joins as it lands, once the
    // relay channel had its chance; the window comes up, so the camera opens.
    m_state->_ringActionFor(callCid(callId(4)), u"ring_answer"_s);
    pass(50s);
    invite(callId(4), true);
    // The answer is applied and the ring ended as soon as the invitation lands, but the engine
    // stays idle until the join's waits are over.
    EXPECT_EQ(logged(u"gcall"_s, u"ring_applied").back(), R"({"answer":true})");
    EXPECT_FALSE(rings().ringing(kGid));
    EXPECT_FALSE(engine().active());
    waitForAnsweredJoin();
    ASSERT_TRUE(engine().active());
    EXPECT_EQ(engine().cid(), callId(4));
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_TRUE(engine().cameraOn());
    EXPECT_EQ(logged(u"gcall"_s, u"answer_join"), std::vector<std::string> { R"({"resumed":true,"joined":false})" });
    EXPECT_TRUE(m_state->chats().wantsGroupCallScreen(kGid));
    EXPECT_FALSE(rings().rings().contains(callId(4)));
    // Calls 1 and 3 have already left ring entries, so the check below is on growth by one.
    const size_t before = groupEntries().size();
    await(engine().leave());
    test::drainEvents();
    // Only the engine's record of the call, no ring entry.
    ASSERT_EQ(groupEntries().size(), before + 1);
    EXPECT_EQ(groupEntries().front().reason, u"hangup"_s);
}

TEST_F(GroupRingsTest, a_keyless_answer_joins_nothing_and_a_join_in_the_background_leaves_the_camera_off)
{
    invite(callId(1), true);
    // Without a key the answer is neither applied to the ring that is going on nor armed for a
    // later one; the ring simply continues.
    m_state->_ringActionFor(std::nullopt, u"ring_answer"_s);
    EXPECT_EQ(count(u"gcall"_s, u"ring_applied"), 0u);
    EXPECT_EQ(count(u"call"_s, u"answer_unkeyed_not_armed"), 1u);
    EXPECT_TRUE(rings().ringing(kGid));

    // One answered join at a time.
    auto joining = rings()._joinAnsweredGroup(kGid);
    auto again = rings()._joinAnsweredGroup(kGid);
    // Finishes without the clock moving, because the second join gives up at once. The first is
    // still in its waits and can be awaited only after waitForAnsweredJoin() has moved the clock.
    await(std::move(again));
    EXPECT_EQ(count(u"gcall"_s, u"answer_join_dup"), 1u);
    waitForAnsweredJoin();
    await(std::move(joining));
    ASSERT_TRUE(engine().active());
    // The invitation was for video, yet the camera stays off: this join was called directly, with
    // no notification answer to bring the window up.
    EXPECT_FALSE(engine().cameraOn());
    EXPECT_EQ(logged(u"gcall"_s, u"answer_join"), std::vector<std::string> { R"({"resumed":false,"joined":false})" });
    // Active, the call's rings end.
    EXPECT_FALSE(rings().ringing(kGid));
}

TEST_F(GroupRingsTest, a_failed_answered_join_leaves_the_chat_the_notice_of_why)
{
    // A one-to-one call is going on.
    await(m_state->callEngine().startCall(kBob, false));
    ASSERT_EQ(m_state->callEngine().phase(), CallPhase::outgoing);
    invite(callId(1));
    m_state->_ringActionFor(callCid(callId(1)), u"ring_answer"_s);
    waitForAnsweredJoin();
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(engine().takeEndNotice(), u"You are already in another call — leave it to join this one."_s);
    EXPECT_EQ(count(u"gcall"_s, u"answer_join_fail"), 1u);
    // Ends the one-to-one call so that being full is the only reason left for the rows below to
    // fail.
    m_state->callEngine().hangUp();
    test::drainEvents();

    struct Row {
        const char* name;
        bool video;
        int others;
        QString notice;
    };
    // The own account would be the fifth in the video call and the ninth in the audio call, and
    // both are refused.
    const Row rows[] = {
        { "full_video_call", true, 4, u"This video call is full."_s },
        { "full_call", false, 8, u"This call is full."_s },
    };
    // callId(1) is used above. The two rows take 2 and 3, which leaves 4 for the last call.
    int n = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString cid = callId(n++);
        callOf(cid, row.video, row.others);
        m_state->_ringActionFor(callCid(cid), u"ring_answer"_s);
        waitForAnsweredJoin();
        EXPECT_FALSE(engine().active());
        EXPECT_EQ(engine().takeEndNotice(), row.notice);
        control(u"acct-0"_s, signal("leave", cid, { { "end", true } }));
    }

    // The call ended while the join waited for the relay.
    const QString cid = callId(n);
    invite(cid);
    m_state->_ringActionFor(callCid(cid), u"ring_answer"_s);
    // Sent before the clock moves, so the join has been accepted but is still waiting; it must
    // look again at whether the call exists when its waits end.
    control(u"acct-0"_s, signal("leave", cid, { { "end", true } }));
    waitForAnsweredJoin();
    EXPECT_EQ(engine().takeEndNotice(), u"That call has ended."_s);
}

TEST(GroupJoinFailNotice, each_failure_reads_its_notice_in_order)
{
    struct Row {
        const char* name;
        GroupJoinFailure failure;
        QString notice;
    };
    // Rows set several flags at once to pin the order: an ended call wins over everything, then a
    // full one, then another call, then an error. The "threw" row has the video flag set as well,
    // which changes the wording only for a full call.
    const Row rows[] = {
        { "ended", { false, true, true, true, true }, u"That call has ended."_s },
        { "full_video_call", { true, true, true, true, false }, u"This video call is full."_s },
        { "full_call", { true, true, false, false, true }, u"This call is full."_s },
        { "another_call", { true, false, false, true, true },
            u"You are already in another call — leave it to join this one."_s },
        { "refused", { true, false, false, false, false }, u"Could not join the call. Try again."_s },
        { "threw", { true, false, true, false, true },
            u"Could not join the call — check the microphone permission and your connection, then try again."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(groupJoinFailNotice(row.failure), row.notice);
    }
}

} // namespace
} // namespace velkani
