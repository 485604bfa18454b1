// The group call engine over the fakes on the manual clock: the caps, the
// leave signal's flags, join nonces and hand-off, glare, the known-call
// registry and the end notice, and ids from outside checked on receipt.

#include "app/calls/call_ids.h"
#include "tests/calls/support/group_engine_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

using GroupCallEngineTest = GroupEngineTest;

// The rows sit on either side of each limit: three others still admit a video join and four do
// not, seven still admit an audio join and eight do not. The second half then looks from inside a
// video call, where the limit acts on a joiner and not on my own join.
TEST_F(GroupCallEngineTest, a_join_beyond_the_cap_is_refused_and_a_member_ignores_a_joiner_beyond_it)
{
    const struct {
        bool video;
        int others;
        bool admitted;
    } cases[] = { { true, 4, false }, { true, 3, true }, { false, 8, false }, { false, 7, true } };
    // The counter gives each row its own call id, so a call heard for one row is not taken for the
    // next. The 15 fixed characters and one digit make 16, the length of the engine's own ids; a
    // tenth row would make 17.
    int call = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "video " << row.video << ", others " << row.others);
        hearCall(row.video, row.others, u"c4llc4llc4llc4l"_s + QString::number(++call));
        EXPECT_EQ(await(engine().join(kGid)), row.admitted);
        if (row.admitted) {
            EXPECT_TRUE(engine().active());
            // The join log's "peers" is one more than row.others, while the refusal's "n" below is
            // row.others itself.
            EXPECT_EQ(me->logged(u"join"_s).back().at("peers"), row.others + 1);
            await(engine().leave());
        } else {
            EXPECT_EQ(me->logged(u"join_refused"_s).back(), (Json { { "why", "full" }, { "n", row.others } }));
        }
    }

    // In a video call with four others, a fifth joiner gets no leg.
    await(engine().shutdown());
    // A start returns false while another call of the group is known, as the registry test shows,
    // so the calls heard in the loop have to be gone before this one.
    ASSERT_TRUE(await(engine().start(kGid, true)));
    const QString cid = *engine().cid();
    for (int i = 1; i <= 5; ++i)
        from(u"m"_s + QString::number(i), signal("join", { { "jn", nonceAt(clock.nowMs()) } }, cid));
    EXPECT_EQ(engine().legs().size(), 4u);
    EXPECT_FALSE(engine().legs().contains(u"m5"_s));
    // The joiner beyond the cap is kept out of the member list as well as the legs, so it does not
    // count as being in the call.
    EXPECT_FALSE(engine().infoFor(kGid)->members.contains(u"m5"_s));
    EXPECT_EQ(me->logged(u"join_over_cap"_s), (std::vector<Json> { { { "n", 5 } } }));
}

// Each row starts a call, lets it age and leaves it, then reads the flags of the leave signal.
// "end" depends on whether another member is in the call, "ringing" also on the age of the call:
// 75 s still counts as ringing, 76 s does not.
TEST_F(GroupCallEngineTest, the_leave_signal_ends_and_stops_rings_as_the_call_stands)
{
    const struct {
        const char* name;
        bool otherStays;
        std::chrono::seconds after;
        bool end;
        bool ringing;
    } cases[] = {
        { "last_within_the_ringing_window", false, 75s, true, true },
        { "last_after_it", false, 76s, true, false },
        { "with_another_member_in_the_call", true, 5s, false, false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(await(engine().start(kGid, false)));
        const QString cid = *engine().cid();
        // A join makes m1 a member, so my leave does not end the call. The candidates from m9 make
        // a leg but no member, so my leave is still the last one and carries "end".
        if (row.otherStays)
            from(u"m1"_s, signal("join", { { "jn", nonceAt(clock.nowMs()) } }, cid));
        else // An early candidate's leg keeps the unanswered call from ending by itself.
            from(u"m9"_s, signal("ice", { { "to", "me" }, { "cands", Json::array() } }, cid));
        // The two long waits, 75 s and 76 s, both lie past the 60 s after which a call that nobody
        // joins ends by itself.
        clock.advance(row.after);
        await(engine().leave());
        const Json leave = bridge.sentBy(u"me"_s, u"leave"_s).back();
        EXPECT_EQ(leave.at("cid"), cid.toStdString());
        // The defaults let a flag that is absent from the signal count the same as one that is
        // false.
        EXPECT_EQ(leave.value("end", false), row.end);
        EXPECT_EQ(leave.value("ringing", false), row.ringing);
        EXPECT_EQ(leave.at("jn"), myNonce());
        EXPECT_EQ(engine().phase(), GroupCallPhase::idle);
        // The call outlives my leave in the registry only if m1 is still in it. The shutdown that
        // follows clears it, since a known call would make the next row's start fail.
        EXPECT_EQ(engine().infoFor(kGid).has_value(), row.otherStays);
        await(engine().shutdown());
    }

    // A leave while the microphone opens wins over the start.
    const std::size_t sentBefore = bridge.sent.size();
    // The microphone takes 1 s of the manual clock to open, so the start stays suspended until the
    // test advances the clock, and the leave can come in between.
    engine().openUserMedia = [](Json) -> QCoro::Task<StreamPtr> {
        co_await delayFor(1s);
        co_return std::make_shared<MediaStream>(u"mic"_s);
    };
    // An empty value means that the start has not returned yet, which a plain bool could not tell
    // apart from a start that returned false.
    std::optional<bool> started;
    // The engine and the result are passed as parameters, not captured. The closure is a temporary
    // that dies at the end of this statement, while the suspended coroutine runs on, so captures
    // would dangle; the parameters live in the coroutine's own frame.
    auto starting = [](GroupCallEngine& e, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await e.start(kGid, false);
    }(engine(), started);
    EXPECT_TRUE(engine().entering());
    await(engine().leave());
    clock.advance(1s);
    VELKANI_WAIT_TRUE(started.has_value());
    EXPECT_FALSE(*started);
    // Nothing had been announced when the leave came, so neither an invite nor a leave goes out.
    EXPECT_EQ(bridge.sent.size(), sentBefore);
    EXPECT_EQ(me->logged(u"leave_while_entering"_s).size(), 1u);
    EXPECT_EQ(me->logged(u"start_abandoned"_s).size(), 1u);
    EXPECT_FALSE(engine().infoFor(kGid));
}

TEST_F(GroupCallEngineTest, join_nonces_keep_old_entries_from_disturbing_new_ones)
{
    from(u"m1"_s, signal("invite", { { "jn", nonceAt(clock.nowMs()) } }));
    clock.advance(1s);
    ASSERT_TRUE(await(engine().join(kGid)));
    // The nonces below are offsets in milliseconds from my own entry, which makes each one plainly
    // older or newer than it.
    const qint64 mine = GroupCallEngine::nonceMs(qstr(myNonce()));

    // m1's older entry joins: a member, but no leg.
    from(u"m1"_s, signal("join", { { "jn", nonceAt(mine - 5000) } }));
    EXPECT_EQ(me->logged(u"join_stale_session"_s).size(), 1u);
    EXPECT_TRUE(engine().infoFor(kGid)->members.contains(u"m1"_s));
    EXPECT_FALSE(engine().legs().contains(u"m1"_s));

    // m2 joins after me and gets my offer; the same entry again changes nothing.
    from(u"m2"_s, signal("join", { { "jn", nonceAt(mine + 10) } }));
    ASSERT_TRUE(engine().legs().contains(u"m2"_s));
    // The leg is kept to compare identity later: a leg made anew for the repeated join would be a
    // different pointer.
    const GroupCallEngine::LegPtr leg = engine().legs().at(u"m2"_s);
    from(u"m2"_s, signal("join", { { "jn", nonceAt(mine + 10) } }));
    EXPECT_EQ(me->logged(u"join_again"_s), (std::vector<Json> { { { "nonce", true } } }));
    EXPECT_EQ(engine().legs().at(u"m2"_s), leg);

    // A fresh offer meant for an older entry of my account is ignored.
    from(u"m2"_s,
        signal("offer", { { "to", "me" }, { "sdp", sdp("offer") }, { "fresh", true }, { "jn", nonceAt(mine - 1) } }));
    // In a join, "jn" is the sender's own entry; in this offer it names the entry of my account
    // that the offer is meant for. One older than mine is ignored, while a newer one hands the
    // call off, as at the end of this test.
    EXPECT_EQ(me->logged(u"offer_other_session"_s).size(), 1u);
    EXPECT_TRUE(engine().active());

    // My other device's copy of my own join changes nothing; another entry hands off.
    engine().onSiblingCtl(signal("join", { { "jn", myNonce() } }));
    EXPECT_TRUE(engine().active());
    // The nonce differs from mine, so this join comes from another entry of my account, and this
    // engine gives up its place to it.
    engine().onSiblingCtl(signal("join", { { "jn", nonceAt(mine + 20) } }));
    EXPECT_EQ(engine().phase(), GroupCallPhase::idle);
    EXPECT_EQ(me->logged(u"handed_off"_s), (std::vector<Json> { { { "why", "sibling_join" } } }));
    EXPECT_EQ(engine().takeEndNotice(), u"The call continued on your other device"_s);
    // A hand-off sends no leave, because the account is still in the call through its other entry
    // and a leave would tell the members otherwise.
    EXPECT_TRUE(bridge.sentBy(u"me"_s, u"leave"_s).empty());
    ASSERT_EQ(me->records.size(), 1u);
    EXPECT_FALSE(me->records.front().startedByMe);
    EXPECT_TRUE(me->records.front().answered);

    // Back in, a fresh offer carrying a newer entry of mine hands off too.
    ASSERT_TRUE(await(engine().join(kGid)));
    // The nonce is read again after joining again, as the offer below must be newer than this
    // entry and not just newer than the first.
    const qint64 again = GroupCallEngine::nonceMs(qstr(myNonce()));
    from(u"m2"_s,
        signal("offer", { { "to", "me" }, { "sdp", sdp("offer") }, { "fresh", true }, { "jn", nonceAt(again + 1) } }));
    EXPECT_EQ(me->logged(u"handed_off"_s).back(), (Json { { "why", "newer_session" } }));
    EXPECT_EQ(engine().phase(), GroupCallPhase::idle);
    EXPECT_TRUE(bridge.sentBy(u"me"_s, u"leave"_s).empty());
    EXPECT_EQ(me->records.size(), 2u);
}

TEST_F(GroupCallEngineTest, crossing_offers_leave_the_lower_account_id_with_its_own)
{
    // "me" sorts after "a" and before "z".
    const struct {
        const char* peer;
        const char* logs;
        bool answers;
    } cases[] = { { "a", "glare_yield", true }, { "z", "glare_kept_ours", false } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.peer);
        const QString peer = QString::fromLatin1(row.peer);
        // Sent signals pile up over the rows, so answers are counted from here: the first row goes
        // from 0 to 1, the second stays at 1.
        const std::size_t answered = bridge.sentBy(u"me"_s, u"answer"_s).size();
        ASSERT_TRUE(await(engine().start(kGid, false)));
        const QString cid = *engine().cid();
        from(peer, signal("join", { { "jn", nonceAt(clock.nowMs()) } }, cid));
        const GroupCallEngine::LegPtr mine = engine().legs().at(peer);
        // The peer's join made me send an offer that is still unanswered. Without it the peer's
        // offer would cross nothing and no glare would arise.
        ASSERT_TRUE(mine->offerOut);
        from(peer, signal("offer", { { "to", "me" }, { "sdp", sdp("offer") }, { "sn", nonceAt(clock.nowMs()) } }, cid));
        EXPECT_EQ(me->logged(QString::fromLatin1(row.logs)).size(), 1u);
        // Yielding replaces the whole leg with a new one, while keeping my offer leaves the same
        // leg in place.
        EXPECT_EQ(engine().legs().at(peer) != mine, row.answers);
        EXPECT_EQ(bridge.sentBy(u"me"_s, u"answer"_s).size(), answered + (row.answers ? 1u : 0u));
        if (row.answers) {
            EXPECT_EQ(bridge.sentBy(u"me"_s, u"answer"_s).back().at("to"), row.peer);
        }
        await(engine().shutdown());
    }
}

// One engine goes through the life of several calls in turn, so the log counts and the records
// carry over from one part to the next.
TEST_F(GroupCallEngineTest, the_registry_prunes_stale_calls_and_keeps_notices_and_records_once)
{
    EXPECT_FALSE(engine().ringTarget(QString()));
    EXPECT_FALSE(engine().ringTarget(std::nullopt));

    // A call exactly at the stale age still stands; one second more and it goes.
    from(u"m1"_s, signal("invite"), clock.nowMs() - GroupCallEngine::kStaleCallS * 1000);
    EXPECT_FALSE(await(engine().start(kGid, false)));
    // An empty id and no id both ask for whichever call stands, while a given id has to match a
    // known call.
    EXPECT_EQ(engine().ringTarget(QString())->cid, kCid);
    EXPECT_EQ(engine().ringTarget(callCid(kCid))->cid, kCid);
    EXPECT_FALSE(engine().ringTarget(u"0000000000000000"_s));
    clock.advance(1s);
    EXPECT_TRUE(await(engine().start(kGid, false)));
    // The stale age is 7200 s, and the call goes only when it is older than that: 7200 + 1 = 7201.
    EXPECT_EQ(me->logged(u"gossip_pruned"_s), (std::vector<Json> { { { "age_s", 7201 } } }));
    EXPECT_EQ(engine().cid()->size(), 16);
    EXPECT_TRUE(isGroupCallId(*engine().cid()));

    // Nobody joins: after 60 s the call ends with its notice, once.
    clock.advance(GroupCallEngine::kNoAnswer);
    drainEvents();
    EXPECT_EQ(engine().phase(), GroupCallPhase::idle);
    EXPECT_EQ(me->logged(u"auto_leave_alone"_s).back().at("why"), "no_answer");
    EXPECT_EQ(engine().takeEndNotice(), u"No one joined the call"_s);
    // Taking the notice also clears it, so a second take finds nothing.
    EXPECT_FALSE(engine().takeEndNotice());
    ASSERT_EQ(me->records.size(), 1u);
    EXPECT_TRUE(me->records.back().startedByMe);
    EXPECT_FALSE(me->records.back().answered);
    // The duration runs from the start of the call even though nobody answered, hence the full 60
    // s.
    EXPECT_EQ(me->records.back().durationS, 60);

    // My own call is never pruned, however long it runs.
    ASSERT_TRUE(await(engine().start(kGid, false)));
    from(u"m1"_s, signal("join", { { "jn", nonceAt(clock.nowMs()) } }, *engine().cid()));
    // A connected leg keeps the silent m1 from being pruned and the call from ending during the
    // long wait. The cast is unchecked and relies on the fixture handing out fake connections.
    std::static_pointer_cast<FakePeerConnection>(engine().legs().at(u"m1"_s)->pc)
        ->scriptState(PeerConnectionState::connected);
    clock.advance(std::chrono::seconds(3 * GroupCallEngine::kStaleCallS));
    EXPECT_TRUE(engine().infoFor(kGid));
    EXPECT_TRUE(engine().ringTarget(std::nullopt));
    // The one entry is the stale call from the start of this test; three times the stale age added
    // none for my own call.
    EXPECT_EQ(me->logged(u"gossip_pruned"_s).size(), 1u);
    EXPECT_TRUE(engine().active());
    await(engine().leave());

    engine().noteForChat(u"Call ended"_s);
    // One millisecond past its lifetime, a notice that was never taken is gone.
    clock.advance(std::chrono::milliseconds(GroupCallEngine::kEndNoticeMs + 1));
    EXPECT_FALSE(engine().takeEndNotice());
}

TEST_F(GroupCallEngineTest, ids_from_outside_that_break_their_form_are_dropped_before_anything_is_made)
{
    // Each row breaks one field and keeps the others in form, so the logged field shows which
    // check caught it. The id that climbs is 16 characters long, so its length alone would not
    // give it away.
    const struct {
        const char* name;
        Json signal;
        const char* field;
    } cases[] = {
        { "a_short_call_id", { { "kind", "invite" }, { "gid", "team-1" }, { "cid", "short" } }, "cid" },
        { "a_call_id_that_climbs", { { "kind", "invite" }, { "gid", "team-1" }, { "cid", "../../../etc/pas" } },
            "cid" },
        { "a_group_id_with_a_slash", { { "kind", "invite" }, { "gid", "team/1" }, { "cid", "c4llc4llc4llc4ll" } },
            "gid" },
        { "a_nonce_of_another_form",
            { { "kind", "join" }, { "gid", "team-1" }, { "cid", "c4llc4llc4llc4ll" }, { "jn", "soon" } }, "jn" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        from(u"m1"_s, row.signal);
        EXPECT_EQ(me->logged(u"signal_dropped"_s).back(), (Json { { "field", row.field } }));
        // No row leaves a call behind, which is why the loop needs no shutdown between rows.
        EXPECT_FALSE(engine().infoFor(kGid));
    }
}

} // namespace
} // namespace velkani::test
