// Call signals through the whole state joined to the local relay: the ring
// flags of the envelopes as the relay saw them (the ring key checked against
// an independent SHA-256 cut), blocking, the ring-done notices and the held
// stale rings that settle into the call log.

#include "app/calls/call_engine.h"
#include "app/calls/group_call_engine.h"
#include "app/state/calls/calls_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// Two call ids that differ only in their last two digits, for tests in which two calls must be
// told apart.
const QString kCallA = u"00112233445566aa"_s;
const QString kCallB = u"00112233445566bb"_s;

// Signals go in through receive(), as if a peer had sent them, and go out through the engines or
// _sendCallCtl. What left is read back from the live relay's own lists of envelopes and ring-done
// notices, and controlsFor() shows the contents of the controls. Manual time decides when rings
// and notices expire.
class CallSignalsTest : public test::SendRoadTest {
protected:
    void SetUp() override
    {
        // The variables are set before the base set-up, so they are in place by the time it runs.
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        SendRoadTest::SetUp();
    }
    // The call-waking envelopes the relay took for the account, in order.
    std::vector<Json> callEnvelopes(const QString& to) const
    {
        std::vector<Json> out;
        for (const Json& envelope : test::LocalRelay::get().live->envelopes()) {
            // Both fields must match, so ordinary messages to the same account do not disturb the
            // counts or the indexes used by the tests.
            if (envelope.value("to", std::string()) == to.toStdString()
                && envelope.value("wake", std::string()) == "call")
                out.push_back(envelope);
        }
        return out;
    }
    // Returns the ring key that the Python script works out for a call id; the one "cid" job gives
    // one item of output.
    static std::string cidOf(const QString& callId)
    {
        const test::OracleRun run = test::runPythonOracle(
            u"tests/state/calls/oracle/calls_oracle.py"_s, { { "cid", { callId.toStdString() } } });
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return run.output.at(0).get<std::string>();
    }
    // Adds the "op" field, so callers give only the kind and its data. The relay time decides
    // whether an offer is fresh or stale; signals whose age does not matter pass none.
    void receive(const QString& from, Json signal, std::optional<qint64> relayAtMs)
    {
        signal["op"] = "call";
        await(state().inbound()._applyControl(from, std::move(signal), relayAtMs));
    }
    static Json sdp() { return { { "type", "offer" }, { "sdp", "v=0" } }; }
    qint64 nowMs() const { return Clock::instance().nowMs(); }
    std::vector<Json> ringsDoneOf(const QString& account) const
    {
        std::vector<Json> out;
        for (const Json& notice : test::LocalRelay::get().live->ringsDone()) {
            if (notice.value("account", std::string()) == account.toStdString())
                out.push_back(notice);
        }
        return out;
    }
};

// Checks which kinds carry "ring", "ring_end" and the ring key, first through the engine and then
// by sending single controls directly.
TEST_F(CallSignalsTest, the_offer_rings_the_end_while_outgoing_ends_the_ring_and_answered_always_does)
{
    CallEngine& engine = state().callEngine();
    await(engine.startCall(m_peer.id, false));
    ASSERT_EQ(engine.phase(), CallPhase::outgoing);
    // The relay socket is probed while the call rings out.
    EXPECT_TRUE(state().calls().ringProbeRunning());
    const QString callId = engine.session()->callId;
    const std::string cid = cidOf(callId);
    VELKANI_WAIT_EQ(callEnvelopes(m_peer.id).size(), 1u);
    // The whole envelope is compared, so an additional field would fail the test as well.
    EXPECT_EQ(callEnvelopes(m_peer.id)[0],
        (Json { { "to", m_peer.id.toStdString() }, { "from", me().toStdString() }, { "wake", "call" }, { "ring", true },
            { "cid", cid } }));
    engine.hangUp();
    EXPECT_FALSE(state().calls().ringProbeRunning());
    VELKANI_WAIT_EQ(callEnvelopes(m_peer.id).size(), 2u);
    // The ring is ended with the key that started it, which ties the two envelopes together.
    EXPECT_EQ(callEnvelopes(m_peer.id)[1].value("ring_end", false), true);
    EXPECT_EQ(callEnvelopes(m_peer.id)[1].value("cid", std::string()), cid);
    EXPECT_FALSE(callEnvelopes(m_peer.id)[1].contains("ring"));

    // Not outgoing any more: an end carries no ring flag; answered and the
    // answer-side kinds as the callee sends them.
    auto& calls = state().calls();
    // The hang-up has ended the outgoing phase, so this second end must go out without "ring_end"
    // and without a key.
    calls._sendCallCtl(m_peer.id, { { "op", "call" }, { "kind", "end" }, { "callId", callId.toStdString() } });
    calls._sendCallCtl(m_peer.id, { { "op", "call" }, { "kind", "answered" }, { "callId", callId.toStdString() } });
    calls._sendCallCtl(m_peer.id, { { "op", "call" }, { "kind", "accepting" }, { "callId", callId.toStdString() } });
    calls._sendCallCtl(m_peer.id, { { "op", "call" }, { "kind", "answer" }, { "callId", callId.toStdString() } });
    // Two envelopes from the engine plus the four sent here make six: index 2 is the end, 3
    // answered, 4 accepting and 5 answer.
    VELKANI_WAIT_EQ(callEnvelopes(m_peer.id).size(), 6u);
    const std::vector<Json> envelopes = callEnvelopes(m_peer.id);
    EXPECT_FALSE(envelopes[2].contains("ring_end") || envelopes[2].contains("cid")) << envelopes[2].dump();
    EXPECT_EQ(envelopes[3].value("ring_end", false), true);
    EXPECT_EQ(envelopes[3].value("cid", std::string()), cid);
    for (const Json& plain : { envelopes[4], envelopes[5] })
        EXPECT_FALSE(plain.contains("ring") || plain.contains("ring_end") || plain.contains("cid")) << plain.dump();
    VELKANI_WAIT_EQ(count(u"call"_s, u"ctl_out"), 3u);
    std::vector<std::string> kinds;
    for (const std::string& data : logged(u"call"_s, u"ctl_out"))
        kinds.push_back(Json::parse(data).value("kind", std::string()));
    // The end and answered controls do not appear under ctl_out, so three of the sent kinds are
    // listed.
    EXPECT_EQ(kinds, (std::vector<std::string> { "offer", "accepting", "answer" }));
    // A peer without a linked chat gets nothing.
    calls._sendCallCtl(
        u"nobody-000001"_s, { { "op", "call" }, { "kind", "offer" }, { "callId", callId.toStdString() } });
    // Nothing can be waited for when nothing should be sent, so the events are drained before the
    // list is checked.
    test::drainEvents();
    EXPECT_EQ(callEnvelopes(u"nobody-000001"_s).size(), 0u);
}

// Nobody else joins, so the starter's leave is also the last one and has to stop the ringing at
// both members.
TEST_F(CallSignalsTest, a_group_call_invite_rings_every_member_and_the_last_leave_ends_the_rings_it_started)
{
    GroupCallEngine& group = state().groupCallEngine();
    ASSERT_TRUE(await(group.start(u"g1"_s, false)));
    const QString callId = *group.cid();
    // One key is worked out for the whole group call, and every member's ring and ring end must
    // carry it.
    const std::string cid = cidOf(callId);
    for (const QString& member : { m_peer.id, m_other.id }) {
        SCOPED_TRACE(member.toStdString());
        VELKANI_WAIT_EQ(callEnvelopes(member).size(), 1u);
        EXPECT_EQ(callEnvelopes(member)[0].value("ring", false), true);
        EXPECT_EQ(callEnvelopes(member)[0].value("cid", std::string()), cid);
        ASSERT_EQ(controlsFor(member, "gcall").size(), 1u);
        const Json invite = controlsFor(member, "gcall")[0].at("ctl");
        EXPECT_EQ(invite.at("kind"), "invite");
        EXPECT_EQ(invite.at("gid"), "g1");
        EXPECT_EQ(invite.at("cid"), callId.toStdString());
    }
    await(group.leave());
    for (const QString& member : { m_peer.id, m_other.id }) {
        SCOPED_TRACE(member.toStdString());
        VELKANI_WAIT_EQ(callEnvelopes(member).size(), 2u);
        EXPECT_EQ(callEnvelopes(member)[1].value("ring_end", false), true);
        EXPECT_EQ(callEnvelopes(member)[1].value("cid", std::string()), cid);
        // Index 0 is the invite and index 1 the leave. The leave says both that the call is over
        // and that it was still ringing.
        const Json leave = controlsFor(member, "gcall").at(1).at("ctl");
        EXPECT_TRUE(leave.at("end").get<bool>() && leave.at("ringing").get<bool>());
    }
}

// The same peer calls with video and then without, under one block; the other member is blocked
// completely.
TEST_F(CallSignalsTest, a_video_only_block_answers_video_busy_and_rings_audio_and_a_full_block_sends_and_rings_nothing)
{
    state().contacts().setBlockFlag(m_peer.id, 4, true);
    receive(m_peer.id, { { "kind", "offer" }, { "callId", kCallA.toStdString() }, { "video", true }, { "sdp", sdp() } },
        nowMs());
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "call").size(), 1u);
    EXPECT_EQ(controlsFor(m_peer.id, "call")[0]["ctl"].value("kind", std::string()), "busy");
    EXPECT_EQ(logged(u"trust"_s, u"call_block_busy").size(), 1u);
    // The video offer is answered with busy without reaching the engine, which stays idle and can
    // take the next call.
    EXPECT_EQ(state().callEngine().phase(), CallPhase::idle);

    receive(m_peer.id,
        { { "kind", "offer" }, { "callId", kCallB.toStdString() }, { "video", false }, { "sdp", sdp() } }, nowMs());
    EXPECT_EQ(state().callEngine().phase(), CallPhase::incoming);
    state().callEngine().reject();
    // The engine must have left the incoming phase first, or the next offer would meet a call
    // still in progress.
    VELKANI_WAIT_TRUE(state().callEngine().phase() != CallPhase::incoming);

    state().contacts().setBlocked(m_other.id, true);
    receive(m_other.id,
        { { "kind", "offer" }, { "callId", u"00112233445566cc"_s.toStdString() }, { "video", true }, { "sdp", sdp() } },
        nowMs());
    test::drainEvents();
    EXPECT_TRUE(controlsFor(m_other.id, "call").empty());
    // The count stays at the one from the video offer: a fully blocked caller gets no busy answer,
    // and the drop is logged under its own name.
    EXPECT_EQ(logged(u"trust"_s, u"call_block_busy").size(), 1u);
    EXPECT_EQ(count(u"trust"_s, u"call_blocked_dropped"), 1u);
}

// The first half checks the limit per key on a live channel, the second half the queue that builds
// up while there is none.
TEST_F(CallSignalsTest, one_ring_done_per_key_in_75_seconds_and_a_queued_one_goes_at_the_next_channel_while_young)
{
    CallRings& rings = state().calls().rings();
    rings._ringDone(u"aaaaaaaaaaaaaaaa"_s);
    rings._ringDone(u"aaaaaaaaaaaaaaaa"_s);
    VELKANI_WAIT_EQ(ringsDoneOf(me()).size(), 1u);
    // 76 seconds is just past the 75-second limit, so the same key may be sent again.
    advanceLive(76s);
    rings._ringDone(u"aaaaaaaaaaaaaaaa"_s);
    VELKANI_WAIT_EQ(ringsDoneOf(me()).size(), 2u);
    EXPECT_EQ(ringsDoneOf(me())[1], (Json { { "account", me().toStdString() }, { "cid", "aaaaaaaaaaaaaaaa" } }));

    // Offline: the old key is past the limit when the next channel comes, the young one is not.
    restart();
    auto loading = state().loadSettings();
    VELKANI_WAIT_TRUE(state().values().dataReady);
    // Disposing the connection leaves no channel, so the notices that follow have to wait in the
    // queue.
    state().relay().connection().dispose();
    ASSERT_EQ(state().relay().channel(), nullptr);
    state().calls().rings()._ringDone(u"bbbbbbbbbbbbbbbb"_s);
    // At the reconnect the first key has waited 50 + 30 = 80 seconds, over the limit of 75, and
    // the second only 30.
    advance(50s);
    state().calls().rings()._ringDone(u"cccccccccccccccc"_s);
    advance(30s);
    connectLive();
    VELKANI_WAIT_EQ(ringsDoneOf(me()).size(), 3u);
    EXPECT_EQ(ringsDoneOf(me())[2].value("cid", std::string()), "cccccccccccccccc");
    test::drainEvents();
    // After a drain the count is still three, so the expired key was dropped and not just sent
    // later.
    EXPECT_EQ(ringsDoneOf(me()).size(), 3u);
}

// Call A is settled by its caller's answered signal, call B by running out of time.
TEST_F(CallSignalsTest, a_held_stale_ring_settles_once_by_the_callers_answered_or_after_four_seconds)
{
    // 600,000 ms is ten minutes, so these offers are too old to ring and are held instead.
    const qint64 old = nowMs() - 600'000;
    const Json offerA { { "kind", "offer" }, { "callId", kCallA.toStdString() }, { "sdp", sdp() } };
    receive(m_peer.id, offerA, old);
    // A repeated offer for the same call must not add a second held ring.
    receive(m_peer.id, offerA, old);
    EXPECT_EQ(state().calls().rings().heldRings(), 1u);
    // Two seconds leave the ring within its four-second hold, so the answered signal still finds
    // it.
    advance(2s);
    receive(m_peer.id, { { "kind", "answered" }, { "callId", kCallA.toStdString() } }, std::nullopt);
    ASSERT_EQ(state().storeBacked().callLog.size(), 1u);
    EXPECT_EQ(state().storeBacked().callLog[0].reason, u"answeredElsewhere"_s);
    // The logged time is the relay's time cut to whole seconds by integer division: 1,234,567
    // becomes 1,234,000.
    EXPECT_EQ(state().storeBacked().callLog[0].ts, old / 1000 * 1000);
    // Settled: the same offer again is not held again.
    receive(m_peer.id, offerA, old);
    // Five seconds outlast the four-second hold, so a ring held again by mistake would have been
    // logged by now.
    advance(5s);
    EXPECT_EQ(state().storeBacked().callLog.size(), 1u);

    receive(m_peer.id, { { "kind", "offer" }, { "callId", kCallB.toStdString() }, { "sdp", sdp() } }, old);
    // The call id matches but the sender is not the caller, so the held ring must not settle.
    receive(m_other.id, { { "kind", "answered" }, { "callId", kCallB.toStdString() } }, std::nullopt);
    EXPECT_EQ(state().storeBacked().callLog.size(), 1u);
    advance(4s);
    ASSERT_EQ(state().storeBacked().callLog.size(), 2u);
    // The newest entry stands first in the log, so index 0 is now call B.
    EXPECT_EQ(state().storeBacked().callLog[0].peer, m_peer.id);
    EXPECT_TRUE(state().storeBacked().callLog[0].missed());
    EXPECT_EQ(count(u"call"_s, u"missed_card_skipped_stale"), 1u);
    // Both settled rings are logged as stale, but the skipped missed-call card counts only call B,
    // since call A was answered elsewhere.
    EXPECT_EQ(count(u"call"_s, u"stale_ring_logged"), 2u);
}

} // namespace
} // namespace velkani
