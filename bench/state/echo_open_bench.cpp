// A public Echo of 2,000 posts (200 Resonances, each answered by nine
// Reverbs) opened on its screen, against one of 20: a peer program (tests/e2e)
// attuned at the local relay's Echo service in this process, its window on a
// real display. From the request for the Echo's page to the first Resonance
// drawn in its list, each Echo opened afresh in a new installation.
//   scripts/with-display echo_open_bench [runs]   (default 3; needs an X display)

#include "bench/state/peer_bench_common.h"
#include "bench/support/bench_files.h"
#include "relay/control_routes.h"
#include "relay/echo_routes.h"
#include "tests/e2e/installation.h"
#include "tests/support/wait.h"

#include <QGuiApplication>
#include <QTemporaryDir>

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

constexpr qint64 kCreated = 1'790'000'000'000;

// `resonances` top-level posts, each with nine Reverbs.
Json echoPosts(int resonances)
{
    Json posts = Json::array();
    for (int r = 0; r < resonances; ++r) {
        const std::string id = "r" + std::to_string(r);
        posts.push_back(Json { { "id", id }, { "pn", "cG5vbGRlcg" },
            { "body", "Resonance " + std::to_string(r) + ": the tide came in over the flats this morning" },
            { "amp", r % 13 }, { "created", kCreated + r * 600'000 } });
        for (int v = 0; v < 9; ++v)
            posts.push_back(Json { { "id", id + "v" + std::to_string(v) }, { "parent", id }, { "pn", "cG5vdGhlcg" },
                { "body", "A Reverb to it, number " + std::to_string(v) }, { "created", kCreated + r * 600'000 + v } });
    }
    return posts;
}

// Whether the Echo's list draws a Resonance.
bool resonanceDrawn(test::PeerProcess& peer)
{
    for (const Json& text :
        ask(peer, Json { { "op", "texts" }, { "name", "echo-list" } }).value("texts", Json::array()))
        if (text.is_string() && text.get<std::string>().find("Resonance ") != std::string::npos)
            return true;
    return false;
}

// A fresh installation attunes to `echo` and opens its screen; the time to
// the first Resonance drawn.
double openMs(const QString& echo)
{
    test::Installation installation;
    bench::startPeer(installation);
    test::PeerProcess& peer = installation.peer();
    ask(peer, Json { { "op", "onboard" } });
    ask(peer, Json { { "op", "echoConsent" }, { "id", echo.toStdString() } });
    ask(peer,
        Json { { "op", "echoAttune" }, { "id", echo.toStdString() },
            { "echo", { { "id", echo.toStdString() }, { "handle", echo.toLower().toStdString() } } } });
    ask(peer,
        Json { { "op", "window" }, { "home", true }, { "x", 0 }, { "y", 0 }, { "width", 520 }, { "height", 760 } });
    const auto start = Steady::now();
    ask(peer,
        Json {
            { "op", "page" }, { "name", "PublicEchoScreen" }, { "properties", { { "echoId", echo.toStdString() } } } });
    if (!test::waitUntil([&] { return resonanceDrawn(peer); }, 120s))
        fail("no Resonance was ever drawn");
    return msSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("no X display: run it under scripts/with-display");
    QTemporaryDir home;
    bench::preparePeerEnvironment(home, velkani::bench::dbCipherLibrary());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("VELKANI_ECHO_HOSTS", "main.relay.test");
    test::LocalRelay::serveEchoes = true;
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    test::LocalRelay& relay = bench::startLocalRelay();
    relay.control->announceEchoes(Json { { "public", "on" }, { "open", true },
        { "origin", "https://main.relay.test:" + std::to_string(relay.cellPort) } });
    const struct {
        QString id;
        int resonances;
    } echoes[] = { { u"BIG"_s, 200 }, { u"SMALL"_s, 2 } };
    for (const auto& echo : echoes) {
        relay.echoes->createEcho(Json { { "id", echo.id.toStdString() }, { "handle", echo.id.toLower().toStdString() },
            { "title", "Tides" }, { "review", "open" } });
        relay.echoes->seedPosts(echo.id, echoPosts(echo.resonances));
    }
    std::vector<double> big;
    std::vector<double> small;
    for (int run = 0; run < runs; ++run) {
        big.push_back(openMs(u"BIG"_s));
        small.push_back(openMs(u"SMALL"_s));
    }
    std::printf("a public Echo opened to its first Resonance drawn, %d runs, each in a fresh installation\n", runs);
    std::printf("2,000 posts (200 Resonances): median %.1f ms\n", bench::median(big));
    std::printf("20 posts (2 Resonances): median %.1f ms\n", bench::median(small));
    std::printf("ratio %.2f\n", bench::median(big) / bench::median(small));
    relay.control->announceEchoes(std::nullopt);
    relay.TearDown();
    return 0;
}
