// The relay connection with stored credentials against the local relay on
// loopback: from `connectChannel` to `channelLive` (the phrase read and its
// identity, the device id, the token check, the channel with its sealed
// lane, the join), beside the relay's own floor for the same road: one
// "/api/me" and a bare live channel's join. Medians of the runs, timed when
// the join is reported; beside them, when the event loop came back after it.
//   relay_connect_bench [runs]   (default 15; one warm-up run more, not counted)

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_channel.h"
#include "app/net/relay/velkani_http.h"
#include "app/state/app_state.h"
#include "app/state/relay/relay_family.h"
#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"
#include "tests/support/memory_secure_backend.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;
using namespace velkani;

namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

template <typename T> T settle(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto guarded = [](QCoro::Task<T> t, std::optional<T>& result) -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(t));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
    };
    QCoro::waitFor(guarded(std::move(task), out));
    if (!out)
        std::exit(1);
    return *out;
}

void settle(QCoro::Task<> task)
{
    auto guarded = [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
    };
    QCoro::waitFor(guarded(std::move(task)));
}

void spinUntil(const std::function<bool()>& done)
{
    const auto start = Steady::now();
    while (!done()) {
        if (msSince(start) > 10'000) {
            std::fprintf(stderr, "timed out\n");
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

// Lets the event loop run what the previous step left pending (a disposed
// socket's close, the housekeeping's last answers) before the next step is
// timed; the same before either side, so neither starts colder.
void settleLoop()
{
    const auto start = Steady::now();
    while (msSince(start) < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    QTemporaryDir relayData;
    relay::RelayServer server;
    relay::RelayDb db(relayData.path());
    relay::RelayPow pow;
    server.addStandardRoutes();
    relay::registerPowRoute(server, pow);
    relay::registerRestRoutes(server, db, pow);
    relay::SqliteItemQueue queue(db);
    relay::registerLiveRoutes(server, queue, db, pow);
    const quint16 port = server.listen(QHostAddress::LocalHost);
    const QString url = u"http://127.0.0.1:"_s + QString::number(port);
    qputenv("VELKANI_RELAY_URL", url.toUtf8());
    RelayNetSettings net;
    net.builtinFallbacks = {};
    VelkaniHttp::configure(std::move(net));

    test::MemorySecureBackend settings;
    SecureBackend::setInstance(&settings);
    settings.entries()[SecureStore::_k(u"velkani.mnemonic"_s)] = VelkaniIdentity::generate().mnemonic();
    {
        // The first connect registers; every measured one finds the credentials.
        AppState first(StateRole::headless);
        first.update([](AppStateValues& v) { v.bootReady = true; });
        settle(first.relay().connectChannel());
        spinUntil([&first] { return first.channelLive(); });
        settle(first.shutdown());
    }
    const QString account = settings.entries()[SecureStore::_k(u"velkani.account_id"_s)];
    const QString token = settings.entries()[SecureStore::_k(u"velkani.token"_s)];

    // Both sides are timed at the moment the channel reports its join, not
    // when the event loop next returns: the loop may first run whatever the
    // join set going (the state's housekeeping and its requests).
    std::vector<double> floor, state, floorBack, stateBack;
    for (int run = 0; run <= runs; ++run) {
        settleLoop();
        const auto bare = Steady::now();
        settle(RelayApi(url).me(token));
        RelayChannel channel(QUrl(url), account, token);
        std::optional<Steady::time_point> joinedAt;
        auto listening = channel.events().listen([&joinedAt](const RelayEvent& e) {
            if (e.type == RelayEventType::joined && !joinedAt)
                joinedAt = Steady::now();
        });
        settle(channel.connect());
        spinUntil([&joinedAt] { return joinedAt.has_value(); });
        const double bareMs = std::chrono::duration<double, std::milli>(*joinedAt - bare).count();
        const double bareBackMs = msSince(bare);
        channel.dispose();
        settleLoop();

        AppState connecting(StateRole::headless);
        connecting.update([](AppStateValues& v) { v.bootReady = true; });
        std::optional<Steady::time_point> liveAt;
        QObject::connect(&connecting, &ChangeNotifier::changed, [&connecting, &liveAt] {
            if (connecting.channelLive() && !liveAt)
                liveAt = Steady::now();
        });
        const auto start = Steady::now();
        settle(connecting.relay().connectChannel());
        spinUntil([&liveAt] { return liveAt.has_value(); });
        const double stateMs = std::chrono::duration<double, std::milli>(*liveAt - start).count();
        const double stateBackMs = msSince(start);
        settleLoop();
        settle(connecting.shutdown());
        if (run == 0)
            continue;
        floor.push_back(bareMs);
        state.push_back(stateMs);
        floorBack.push_back(bareBackMs);
        stateBack.push_back(stateBackMs);
    }
    const double floorMs = median(floor);
    const double stateMs = median(state);
    std::printf("one /api/me and a bare join: %.2f ms\n", floorMs);
    std::printf("stored credentials to channelLive: %.2f ms\n", stateMs);
    std::printf("ratio: %.2f (goal: at most 1.5)\n", stateMs / floorMs);
    const double floorBackMs = median(floorBack);
    const double stateBackMs = median(stateBack);
    std::printf("event loop back after the join: %.2f ms and %.2f ms, ratio %.2f\n", floorBackMs, stateBackMs,
        stateBackMs / floorBackMs);
    return 0;
}
