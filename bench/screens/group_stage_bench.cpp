// The group call screen's stage drawn frame by frame with every leg up:
// installations as peer programs (tests/e2e), each on a sound server of its
// own, through the local relay in this process and the real media engine
// with test sources. The first installation draws the group's conversation
// in a 1280 x 800 window on a virtual display (software scene graph) and
// opens the call from the chat's header; the others join through their
// engines.
//   voice  eight members in a voice call, seven legs connected and sealed:
//          the tiles draw names, dots and avatars (a video call takes at
//          most four members, so eight see no video);
//   video  four of them in a video call, three legs connected and sealed,
//          each decoding the member's live test video, which its tile
//          draws.
// Frame times of the stage, each frame asked for and drawn in turn, against
// 16.7 ms and 50 ms (reported, not a pass mark).
//   group_stage_bench [frames]   (default 600)

#include "bench/state/call_installations.h"
#include "bench/state/peer_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/e2e/virtual_display.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using velkani::bench::ask;
using velkani::bench::fail;

namespace {

constexpr int kMembers = 8;
constexpr int kVideoMembers = 4;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr auto kStageWait = 120s;

// Whether the call has `legs` legs, each connected, the media sealed, and,
// with `video`, frames of video decoded on every leg.
bool stageUp(test::PeerProcess& peer, size_t legs, bool video)
{
    const Json call = ask(peer, Json { { "op", "groupCallState" } });
    const Json described = call.value("legs", Json::array());
    if (!call.value("sealed", false) || described.size() != legs)
        return false;
    return std::all_of(described.begin(), described.end(), [video](const Json& leg) {
        if (!leg.value("connected", false))
            return false;
        const Json media = leg.value("media", Json::array());
        return !video || std::any_of(media.begin(), media.end(), [](const Json& kind) {
            return kind.value("kind", "") == "video" && kind.value("decoded", 0) > 0;
        });
    });
}

void shown(test::PeerProcess& peer, const char* name, const char* what)
{
    const auto shows = [&] {
        return !ask(peer, Json { { "op", "shown" }, { "names", Json::array({ name }) } })["shown"].empty();
    };
    if (!test::waitUntil(shows, kStageWait))
        fail(what);
}

// The first installation starts the call from the chat's header, members
// 1 to count - 1 join, and the stage's frames are timed once every leg is up.
void timeStage(bench::CallInstallations& peers, const std::string& gid, int count, bool video, int frames)
{
    test::PeerProcess& a = peers.peer(0);
    const char* button = video ? "chat-call-video" : "chat-call-audio";
    shown(a, button, "the chat's call button never showed");
    ask(a, Json { { "op", "click" }, { "name", button } });
    shown(a, "gcall.screen", "the call page never opened");
    // A member joins once the invite has reached it.
    for (int member = 1; member < count; ++member) {
        const auto joined = [&] {
            return ask(peers.peer(size_t(member)), Json { { "op", "groupCallJoin" }, { "group", gid } })
                .value("ok", false);
        };
        if (!test::waitUntil(joined, kStageWait))
            fail("a member could not join");
    }
    if (!test::waitUntil([&] { return stageUp(a, size_t(count - 1), video); }, kStageWait))
        fail("the legs did not all come up: " + ask(a, Json { { "op", "groupCallState" } }).dump());
    for (int member = 1; member < count; ++member)
        shown(a, ("gcall.tile." + peers.accounts[size_t(member)]).c_str(), "a member's tile was not drawn");
    // The page's entrance and the first pictures settle first.
    ask(a, Json { { "op", "frameTimes" }, { "frames", 60 } });
    const Json timed = ask(a, Json { { "op", "frameTimes" }, { "frames", frames } }, 10min);
    const std::vector<double> times = timed["times"].get<std::vector<double>>();
    const QString shots = qEnvironmentVariable("VELKANI_SHOTS_DIR");
    if (!shots.isEmpty())
        ask(a,
            Json { { "op", "shot" },
                { "path", (shots + (video ? u"/stage-video.png"_s : u"/stage-voice.png"_s)).toStdString() } });
    std::printf("group call stage, %d members, %s, %d legs connected, %d frames, xcb, software\n", count,
        video ? "video call, every leg decoding live test video" : "voice call", count - 1, frames);
    std::printf("  frame median %8.2f ms\n", bench::percentile(times, 0.5));
    std::printf("  frame p95    %8.2f ms  (against 16.7 ms)\n", bench::percentile(times, 0.95));
    std::printf("  frame p99    %8.2f ms  (against 16.7 ms)\n", bench::percentile(times, 0.99));
    std::printf("  frame max    %8.2f ms  (against 50 ms)\n", *std::max_element(times.begin(), times.end()));
    std::fflush(stdout);
    ask(a, Json { { "op", "click" }, { "name", "gcall.end" } });
    for (int member = 0; member < count; ++member) {
        test::PeerProcess& peer = peers.peer(size_t(member));
        const auto idle = [&] { return ask(peer, Json { { "op", "groupCallState" } }).value("phase", "") == "idle"; };
        if (member > 0)
            ask(peer, Json { { "op", "groupCallLeave" } });
        if (!test::waitUntil(idle, kStageWait))
            fail("a member stayed in the call");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::preparePeerEnvironment(home, velkani::bench::dbCipherLibrary());
    qputenv("VELKANI_MEDIA_SOURCES", "test");
    qputenv("VELKANI_CALL_FALLBACK_STUN", "");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : 600;
    test::LocalRelay& relay = bench::startLocalRelay();
    test::VirtualDisplay display(QSize(kWidth, kHeight));
    if (!display.missing().isEmpty())
        fail(display.missing().toStdString());

    bench::CallInstallations peers(kMembers);
    Json members = Json::array();
    for (int member = 1; member < kMembers; ++member)
        members.push_back(peers.accounts[size_t(member)]);
    const Json created = ask(peers.peer(0), Json { { "op", "group" }, { "name", "Stage" }, { "members", members } });
    const std::string gid = created["group"].get<std::string>();
    for (int member = 1; member < kMembers; ++member) {
        const auto tookUp = [&] {
            return !peers.peer(size_t(member))
                        .ask(Json { { "op", "conversation" }, { "group", gid } })
                        .contains("error");
        };
        if (!test::waitUntil(tookUp, kStageWait))
            fail("a member never took up the group");
    }
    ask(peers.peer(0),
        Json {
            { "op", "window" }, { "group", gid }, { "x", 0 }, { "y", 0 }, { "width", kWidth }, { "height", kHeight } });

    timeStage(peers, gid, kMembers, false, frames);
    timeStage(peers, gid, kVideoMembers, true, frames);

    for (size_t i = 0; i < peers.all.size(); ++i)
        peers.peer(i).quit();
    relay.TearDown();
    return 0;
}
