// Calls between installations: peer programs (tests/e2e), each on its own
// HOME, private session bus and sound server, through the local relay in
// this process and a coturn on loopback behind the relay's TURN
// credentials (test sources, video). Set-up from the caller's offer to
// media flowing, the first decoded video frame at both ends (the callee
// answers as soon as it rings), beside the bare pair of webrtcbin peer
// connections of the media engine negotiated directly in this process to
// their first decoded frames, in the same run; then the CPU of each
// installation as a share of one core over 30 s of a one-to-one video call
// and of a three-member group video call.
//   call_road_bench   (one run)

#include "app/calls/gst/gst_media_engine.h"
#include "bench/state/call_installations.h"
#include "bench/state/peer_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/support/wait.h"
#include "tests/sync/support/turn_server.h"

#include <QFile>
#include <QGuiApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using velkani::bench::ask;
using velkani::bench::fail;
using velkani::bench::msSince;
using velkani::bench::Steady;

namespace {

constexpr auto kCpuWindow = 30s;

// A video call's first decoded frames at both ends; `decoded(side)` reads
// one end's count.
template <typename Decoded> bool untilBothDecode(Decoded decoded, std::chrono::milliseconds within = 60s)
{
    return test::waitUntil([&] { return decoded(0) > 0 && decoded(1) > 0; }, within);
}

qint64 videoDecoded(const std::vector<StatsReport>& reports)
{
    for (const StatsReport& report : reports)
        if (report.type == u"inbound-rtp"_s && report.values.value("kind", "") == "video")
            return report.values.value("framesDecoded", qint64(0));
    return 0;
}

qint64 videoDecoded(test::PeerProcess& peer)
{
    const Json received = ask(peer, Json { { "op", "callState" } })["media"];
    for (const Json& media : received)
        if (media.value("kind", "") == "video")
            return media.value("decoded", qint64(0));
    return 0;
}

// Two peer connections of one media engine negotiated directly, with the
// test camera and tone, to their first decoded video frames.
double bareSetUpMs()
{
    static MediaEngine* engine
        = gst::makeGstMediaEngine(gst::GstEngineSettings { { u"127.0.0.1"_s }, false, true }).release();
    const Json media = { { "audio", true }, { "video", true } };
    const auto start = Steady::now();
    PeerConnectionPtr a = bench::take(engine->createPeerConnection({}));
    PeerConnectionPtr b = bench::take(engine->createPeerConnection({}));
    StreamPtr mediaA = bench::take(engine->devices().getUserMedia(media));
    StreamPtr mediaB = bench::take(engine->devices().getUserMedia(media));
    for (const TrackPtr& track : mediaA->tracks())
        bench::take(a->addTrack(track, mediaA));
    for (const TrackPtr& track : mediaB->tracks())
        bench::take(b->addTrack(track, mediaB));
    QObject::connect(a.get(), &PeerConnection::iceCandidate, a.get(),
        [peer = b.get()](const IceCandidate& candidate) { bench::settle(peer->addCandidate(candidate)); });
    QObject::connect(b.get(), &PeerConnection::iceCandidate, b.get(),
        [peer = a.get()](const IceCandidate& candidate) { bench::settle(peer->addCandidate(candidate)); });
    const SessionDescription offer = bench::take(a->createOffer());
    bench::settle(a->setLocalDescription(offer));
    bench::settle(b->setRemoteDescription(offer));
    const SessionDescription answer = bench::take(b->createAnswer());
    bench::settle(b->setLocalDescription(answer));
    bench::settle(a->setRemoteDescription(answer));
    const PeerConnectionPtr ends[] = { a, b };
    if (!untilBothDecode([&](int side) { return videoDecoded(bench::take(ends[side]->stats())); }))
        fail("the bare connections decoded no frame");
    const double ms = msSince(start);
    for (const PeerConnectionPtr& pc : ends)
        bench::settle(pc->close());
    mediaA->dispose();
    mediaB->dispose();
    return ms;
}

// CPU seconds the process used so far (user and system).
double cpuSeconds(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        fail("no /proc stat of a peer");
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Each peer's CPU over the window, as a share of one core.
std::vector<double> cpuShares(const std::vector<test::PeerProcess*>& peers)
{
    std::vector<double> before;
    for (test::PeerProcess* peer : peers)
        before.push_back(cpuSeconds(peer->pid()));
    const auto start = Steady::now();
    test::waitUntil([] { return false; }, kCpuWindow);
    const double seconds = msSince(start) / 1000;
    std::vector<double> shares;
    for (size_t i = 0; i < peers.size(); ++i)
        shares.push_back((cpuSeconds(peers[i]->pid()) - before[i]) / seconds);
    return shares;
}

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double value : values)
        sum += value;
    return sum / double(values.size());
}

bool phaseIs(test::PeerProcess& peer, const char* phase)
{
    return ask(peer, Json { { "op", "callState" } }).value("phase", "") == phase;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::preparePeerEnvironment(home, velkani::bench::dbCipherLibrary());
    qputenv("VELKANI_MEDIA_SOURCES", "test");
    qputenv("VELKANI_CALL_FALLBACK_STUN", "");
    QGuiApplication app(argc, argv);
    test::LocalRelay& relay = bench::startLocalRelay();
    test::TurnServer turn;
    if (!turn.start(test::LocalRelay::kTurnSecret))
        fail(turn.why().toStdString());
    relay.turn->settings.uris = { u"turn:127.0.0.1:%1?transport=udp"_s.arg(turn.port()) };

    const double bare = bareSetUpMs();
    bench::CallInstallations peers(3);
    test::PeerProcess& a = peers.peer(0);
    test::PeerProcess& b = peers.peer(1);
    test::PeerProcess& c = peers.peer(2);

    const auto offered = Steady::now();
    ask(a, Json { { "op", "call" }, { "with", peers.accounts[1] }, { "video", true } });
    if (!test::waitUntil([&] { return phaseIs(b, "incoming"); }, 60s))
        fail("B never rang");
    ask(b, Json { { "op", "callAnswer" } });
    test::PeerProcess* ends[] = { &a, &b };
    if (!untilBothDecode([&](int side) { return videoDecoded(*ends[side]); }))
        fail("the call decoded no frame");
    const double setUp = msSince(offered);
    const std::vector<double> oneToOne = cpuShares({ &a, &b });
    ask(a, Json { { "op", "callHangUp" } });
    if (!test::waitUntil([&] { return phaseIs(a, "idle") && phaseIs(b, "idle"); }, 30s))
        fail("the call did not end");

    const Json group = ask(a,
        Json { { "op", "group" }, { "name", "Trio" },
            { "members", Json::array({ peers.accounts[1], peers.accounts[2] }) } });
    const std::string gid = group["group"];
    for (test::PeerProcess* member : { &b, &c })
        if (!test::waitUntil(
                [&] {
                    return !member->ask(Json { { "op", "conversation" }, { "group", gid } }).contains("error");
                },
                60s))
            fail("a member never took up the group");
    ask(a, Json { { "op", "groupCallStart" }, { "group", gid }, { "video", true } });
    for (test::PeerProcess* member : { &b, &c }) {
        const auto rings = [&] {
            const Json ringing = ask(*member, Json { { "op", "groupCallState" } })["ringing"];
            return std::find(ringing.begin(), ringing.end(), Json(gid)) != ringing.end();
        };
        if (!test::waitUntil(rings, 60s))
            fail("a member never rang");
        ask(*member, Json { { "op", "groupCallJoin" }, { "group", gid } });
    }
    const auto allConnected = [&] {
        for (test::PeerProcess* member : { &a, &b, &c }) {
            const Json legs = ask(*member, Json { { "op", "groupCallState" } })["legs"];
            if (legs.size() != 2 || !legs[0].value("connected", false) || !legs[1].value("connected", false))
                return false;
        }
        return true;
    };
    if (!test::waitUntil(allConnected, 90s))
        fail("the group call's legs did not connect");
    const std::vector<double> threeMembers = cpuShares({ &a, &b, &c });
    for (test::PeerProcess* member : { &a, &b, &c })
        ask(*member, Json { { "op", "groupCallLeave" } });

    std::printf("video call set-up, offer to the first decoded frame at both ends, two installations through the "
                "local relay and coturn: %.0f ms\n",
        setUp);
    std::printf("bare webrtcbin pair in one process, negotiated directly, to the first decoded frame at both "
                "ends: %.0f ms (the call takes %.1fx)\n",
        bare, setUp / bare);
    std::printf("CPU over %lld s, one-to-one video call: A %.0f%%, B %.0f%% of one core (mean %.0f%%)\n",
        static_cast<long long>(kCpuWindow.count()), oneToOne[0] * 100, oneToOne[1] * 100, mean(oneToOne) * 100);
    std::printf("CPU over %lld s, three-member group video call: A %.0f%%, B %.0f%%, C %.0f%% of one core (mean "
                "%.0f%%)\n",
        static_cast<long long>(kCpuWindow.count()), threeMembers[0] * 100, threeMembers[1] * 100, threeMembers[2] * 100,
        mean(threeMembers) * 100);
    for (size_t i = 0; i < peers.all.size(); ++i)
        peers.peer(i).quit();
    relay.turn->settings.uris.clear();
    relay.TearDown();
    return 0;
}
