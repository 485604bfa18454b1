// Two one-to-one call engines over real webrtcbin connections on 127.0.0.1
// inside a network namespace of their own, whose UDP is cut during the call
// and let through again. The pipelines run in real time; the engines'
// timers run on the manual clock, which follows real time until the link is
// cut and then moves only when told.

#include "tests/calls/support/engine_loopback.h"
#include "tests/calls/support/link_cut.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/sync/support/turn_server.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

QString iceUfrag(const Json& signal)
{
    static const QRegularExpression pattern(u"a=ice-ufrag:(\\S+)"_s);
    return pattern.match(qstr(signal.at("sdp").at("sdp"))).captured(1);
}

class CallEngineReconnect : public EngineLoopbackTest {
protected:
    // Runs the event loop until `holds()`; the manual clock keeps up with
    // real time while `clockRuns`.
    template <typename Predicate> bool pump(Predicate holds, std::chrono::milliseconds limit)
    {
        QElapsedTimer real;
        real.start();
        qint64 followed = 0;
        return waitUntil(
            [&] {
                if (clockRuns) {
                    const qint64 now = real.elapsed();
                    clock.advance(std::chrono::milliseconds(now - followed));
                    followed = now;
                }
                return holds();
            },
            limit);
    }
    void callUntilMediaFlows()
    {
        auto placing = alice->engine->startCall(u"bob"_s, false);
        Q_UNUSED(placing);
        ASSERT_TRUE(pump([&] { return bob->engine->phase() == CallPhase::incoming; }, 20s));
        auto answering = bob->engine->accept();
        Q_UNUSED(answering);
        ASSERT_TRUE(pump(
            [&] {
                return alice->engine->phase() == CallPhase::active && bob->engine->phase() == CallPhase::active
                    && alice->engine->session()->clock.everRan() && bob->engine->session()->clock.everRan();
            },
            30s));
        ASSERT_TRUE(pump([&] { return inboundAudio(*alice) > 0 && inboundAudio(*bob) > 0; }, 10s));
    }
    // Cuts the link and waits until both sides see it.
    void cutUntilReconnecting()
    {
        link.cut();
        clockRuns = false;
        ASSERT_TRUE(
            pump([&] { return alice->engine->session()->reconnecting && bob->engine->session()->reconnecting; }, 20s));
    }
    Json inbound(CallDevice& side)
    {
        const PeerConnectionPtr pc = side.engine->peerConnection();
        if (!pc)
            return Json::object();
        for (const StatsReport& report : await(pc->stats())) {
            if (report.type == u"inbound-rtp"_s && report.values.value("kind", std::string()) == "audio")
                return report.values;
        }
        return Json::object();
    }
    quint64 inboundAudio(CallDevice& side) { return statOf(inbound(side), "totalSamplesReceived"); }
    quint64 refused(CallDevice& side) { return statOf(inbound(side), "framesRefused"); }

    ManualClock clock;
    bool clockRuns = true;
    LinkCut link;
};

} // namespace

TEST_F(CallEngineReconnect, a_cut_link_turns_the_call_reconnecting_and_an_ice_restart_brings_it_back)
{
    ASSERT_TRUE(link.ready());
    int probes = 0;
    alice->engine->onReconnecting = [&probes] { ++probes; };
    callUntilMediaFlows();
    // The servers of the call's start had none; the restart gets fresh ones.
    const Json fresh = Json::array({ Json { { "urls", Json::array({ "turn:127.0.0.1:3478?transport=udp" }) },
        { "username", "1700000000:fresh" }, { "credential", "c2VjcmV0" } } });
    net.iceServers = [fresh]() -> QCoro::Task<Json> { co_return fresh; };
    const quint64 refusedBefore = refused(*alice) + refused(*bob);
    cutUntilReconnecting();
    const qint64 pausedAt = alice->engine->session()->clock.elapsedMs(clock.nowMs());
    const QString call = alice->engine->session()->callId.left(8);
    for (CallDevice* side : { alice, bob }) {
        SCOPED_TRACE(side->name.toStdString());
        ASSERT_EQ(side->logged(u"pc_disconnected"_s).size(), 1u);
        EXPECT_EQ(side->logged(u"pc_disconnected"_s).at(0), (Json { { "call", call }, { "why", "disconnected" } }));
    }
    EXPECT_EQ(probes, 1);

    // The caller restarts once the kick delay has passed; the callee answers.
    clock.advance(2s);
    ASSERT_TRUE(pump([&] { return !alice->logged(u"ice_restart_done"_s).empty(); }, 20s));
    EXPECT_EQ(alice->logged(u"ice_restart"_s).at(0), (Json { { "why", "lost" }, { "n", 1 } }));
    EXPECT_EQ(bob->logged(u"ice_restart_in"_s).at(0).at("n"), 1);
    EXPECT_EQ(alice->logged(u"ice_cfg_refresh"_s).at(0), (Json { { "turn", true } }));

    EXPECT_TRUE(alice->logged(u"ice_restart_fail"_s).empty() && bob->logged(u"ice_restart_fail"_s).empty());
    const Json restartOffer = net.sentBy(u"a"_s, u"rsoffer"_s).at(0);
    const Json restartAnswer = net.sentBy(u"b1"_s, u"rsanswer"_s).at(0);
    EXPECT_NE(iceUfrag(restartOffer), iceUfrag(net.sentBy(u"a"_s, u"offer"_s).at(0))) << "fresh ICE credentials";
    EXPECT_NE(iceUfrag(restartAnswer), iceUfrag(net.sentBy(u"b1"_s, u"answer"_s).at(0)));
    // The candidates gathered again leave in their batches.
    const std::size_t batches = net.sentBy(u"a"_s, u"ice_batch"_s).size();
    clock.advance(300ms);
    drainEvents();
    EXPECT_GT(net.sentBy(u"a"_s, u"ice_batch"_s).size(), batches);

    // Let through again, and the engines' timers follow real time: on a
    // busy machine the restart's checks may have failed while the link was
    // cut, and the next restart then runs on them.
    link.restore();
    clockRuns = true;
    ASSERT_TRUE(
        pump([&] { return !alice->engine->session()->reconnecting && !bob->engine->session()->reconnecting; }, 30s));
    for (CallDevice* side : { alice, bob }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_EQ(side->engine->phase(), CallPhase::active);
        EXPECT_EQ(side->logged(u"pc_reconnected"_s).size(), 1u);
        EXPECT_EQ(side->logged(u"connected"_s).size(), 1u);
        EXPECT_TRUE(net.sentBy(side->name, u"mk_off"_s).empty());
        EXPECT_TRUE(side->engine->session()->e2eeOn);
    }
    // The 2.3 s the clock moved during the cut do not count; what it ran
    // since the call came back (one turn of the loop) does.
    const qint64 sinceCut = alice->engine->session()->clock.elapsedMs(clock.nowMs()) - pausedAt;
    EXPECT_GE(sinceCut, 0);
    EXPECT_LT(sinceCut, 2300) << "the gap does not count";
    // Media flows again, and every frame still opens with the call's key.
    const quint64 heard = inboundAudio(*alice) + inboundAudio(*bob);
    ASSERT_TRUE(pump([&] { return inboundAudio(*alice) + inboundAudio(*bob) > heard; }, 10s));
    EXPECT_EQ(refused(*alice) + refused(*bob), refusedBefore);
    EXPECT_EQ(probes, 1);
}

// The restart's fresh ICE servers name a TURN server the call's start did
// not have: the live connection allocates on it with the new user while
// the link lets through only the UDP to and from that server.
TEST_F(CallEngineReconnect, fresh_turn_credentials_of_a_restart_reach_the_turn_server_from_the_live_connection)
{
    ASSERT_TRUE(link.ready());
    TurnServer turn;
    ASSERT_TRUE(turn.start()) << turn.why().toStdString();
    const QString allocated
        = u"user <%1>: incoming packet ALLOCATE processed, success"_s.arg(QString::fromUtf8(TurnServer::kUser));
    callUntilMediaFlows();
    const std::string port = std::to_string(turn.port());
    const Json fresh = Json::array({ Json { { "urls", Json::array({ "turn:127.0.0.1:" + port + "?transport=udp" }) },
        { "username", TurnServer::kUser }, { "credential", TurnServer::kPassword } } });
    net.iceServers = [fresh]() -> QCoro::Task<Json> { co_return fresh; };
    EXPECT_FALSE(turn.log().contains(allocated));

    link.cutExcept({ { u"udp"_s, u"dport"_s, qstr(port) }, { u"udp"_s, u"sport"_s, qstr(port) } });
    clockRuns = false;
    ASSERT_TRUE(
        pump([&] { return alice->engine->session()->reconnecting && bob->engine->session()->reconnecting; }, 20s));
    clock.advance(2s);
    ASSERT_TRUE(pump([&] { return !alice->logged(u"ice_restart_done"_s).empty(); }, 20s));
    EXPECT_EQ(alice->logged(u"ice_cfg_refresh"_s).at(0), (Json { { "turn", true } }));
    EXPECT_TRUE(pump([&] { return turn.log().contains(allocated); }, 10s)) << turn.log().toStdString();

    link.restore();
    clockRuns = true;
    EXPECT_TRUE(
        pump([&] { return !alice->engine->session()->reconnecting && !bob->engine->session()->reconnecting; }, 30s));
}

TEST_F(CallEngineReconnect, a_link_that_stays_cut_fails_both_sides_after_twenty_seconds)
{
    ASSERT_TRUE(link.ready());
    callUntilMediaFlows();
    cutUntilReconnecting();
    for (int second = 0; second < 20; ++second) {
        clock.advance(1s);
        pump([] { return false; }, 50ms);
    }
    for (CallDevice* side : { alice, bob }) {
        SCOPED_TRACE(side->name.toStdString());
        EXPECT_EQ(side->logged(u"reconnect_timeout"_s).size(), 1u);
        EXPECT_EQ(side->engine->endReason(), CallEndReason::failed);
        EXPECT_EQ(net.sentBy(side->name, u"end"_s).at(0).at("reason"), "failed");
        ASSERT_EQ(side->recorded.size(), 1u);
        EXPECT_EQ(side->recorded.front().reason, CallEndReason::failed);
    }
    EXPECT_FALSE(alice->logged(u"ice_restart"_s).empty()) << "the restart did not bring the path back";
}

} // namespace velkani::test
