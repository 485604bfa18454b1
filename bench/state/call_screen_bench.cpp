// The one-to-one call screen between two installations, each the whole app
// in a real window on a virtual X display (peer programs, tests/e2e, each on
// its own sound server), through the local relay in this process and a
// coturn on loopback behind the relay's TURN credentials, test sources:
//   ring    from the offer's arrival at B (its call engine takes the offer
//           up, and notes "ring_in", in the turn that receives it) to the
//           first frame B's window draws reading "Incoming call";
//   answer  from B's tap on Accept (its "accept") to the first frame B's
//           window draws with the live status ("Connected", or the running
//           time when B's clock starts as it connects), beside B's engine
//           noting the connection (its "connected"), and to A's first frame
//           reading "Connected".
// Each figure is on the clock the peer's event log keeps.
//   call_screen_bench   (one run)

#include "bench/state/call_installations.h"
#include "bench/state/peer_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/e2e/virtual_display.h"
#include "tests/sync/support/turn_server.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using velkani::bench::ask;
using velkani::bench::fail;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 760;
constexpr auto kStageWait = 60s;

void watch(test::PeerProcess& peer, const char* text, const char* under)
{
    ask(peer, Json { { "op", "watchText" }, { "text", text }, { "under", under } });
}

std::optional<qint64> drawnAt(test::PeerProcess& peer, const char* text)
{
    const Json at = ask(peer, Json { { "op", "drawnAt" }, { "text", text } })["at"];
    return at.is_number() ? std::optional(at.get<qint64>()) : std::nullopt;
}

qint64 drawnBy(test::PeerProcess& peer, const char* text, const char* what)
{
    std::optional<qint64> at;
    if (!test::waitUntil([&] { return (at = drawnAt(peer, text)).has_value(); }, kStageWait))
        fail(what);
    return *at;
}

qint64 loggedAt(test::PeerProcess& peer, const char* action)
{
    const Json at = ask(peer, Json { { "op", "loggedAt" }, { "cat", "call" }, { "action", action } })["at"];
    if (!at.is_number())
        fail(std::string("no [call] ") + action + " was logged");
    return at.get<qint64>();
}

// The whole app in the installation's window, in its place, its relay channel joined.
void openApp(test::PeerProcess& peer, int index)
{
    // The user has ended the first-run tour.
    ask(peer, Json { { "op", "shell" }, { "tourSeen", true } });
    ask(peer,
        Json { { "op", "app" }, { "x", index * kWidth }, { "y", 0 }, { "width", kWidth }, { "height", kHeight } });
    const auto home = [&] {
        return !ask(peer, Json { { "op", "shown" }, { "names", Json::array({ "screen.HomeScreen" }) } })["shown"]
                    .empty();
    };
    if (!test::waitUntil(home, kStageWait))
        fail("the app showed no home");
    const auto live = [&] { return peer.ask(Json { { "op", "callState" } }).value("live", false); };
    if (!test::waitUntil(live, kStageWait))
        fail("the app never joined the relay");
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
    test::VirtualDisplay display(QSize(2 * kWidth, kHeight));
    if (!display.missing().isEmpty())
        fail(display.missing().toStdString());

    bench::CallInstallations peers(2);
    test::PeerProcess& a = peers.peer(0);
    test::PeerProcess& b = peers.peer(1);
    openApp(a, 0);
    openApp(b, 1);

    watch(b, "Incoming call", "call.status");
    ask(a, Json { { "op", "call" }, { "with", peers.accounts[1] } });
    const qint64 incomingDrawn = drawnBy(b, "Incoming call", "B never drew the incoming screen");
    const qint64 offerIn = loggedAt(b, "ring_in");

    watch(b, "Connected", "call.status");
    watch(b, "00:00", "call.status");
    watch(a, "Connected", "call.status");
    ask(b, Json { { "op", "click" }, { "name", "call-accept-btn" } });
    const qint64 aConnected = drawnBy(a, "Connected", "A never drew Connected");
    const auto bLive = [&] {
        const std::optional<qint64> connected = drawnAt(b, "Connected");
        const std::optional<qint64> running = drawnAt(b, "00:00");
        if (connected && running)
            return std::optional(std::min(*connected, *running));
        return connected ? connected : running;
    };
    std::optional<qint64> bLiveAt;
    if (!test::waitUntil([&] { return (bLiveAt = bLive()).has_value(); }, kStageWait))
        fail("B never drew the live status");
    const qint64 accepted = loggedAt(b, "accept");
    const qint64 engineConnected = loggedAt(b, "connected");

    std::printf("offer's arrival at B to the first frame of its incoming screen (\"Incoming call\"), two "
                "installations in windows on a virtual display: %lld ms\n",
        static_cast<long long>(incomingDrawn - offerIn));
    std::printf("Accept on B to B's first frame with the live status: %lld ms (B's engine noted the connection "
                "after %lld ms; A drew \"Connected\" after %lld ms)\n",
        static_cast<long long>(*bLiveAt - accepted), static_cast<long long>(engineConnected - accepted),
        static_cast<long long>(aConnected - accepted));

    ask(a, Json { { "op", "callHangUp" } });
    for (size_t i = 0; i < peers.all.size(); ++i)
        peers.peer(i).quit();
    relay.turn->settings.uris.clear();
    relay.TearDown();
    return 0;
}
