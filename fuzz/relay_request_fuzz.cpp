// The local relay's handling of what clients send, without sockets. The
// first byte picks the lane: HTTP requests read from the rest in pieces (the
// second byte sets the piece size) and answered by the REST routes over a
// real relay database, or text frames, one per line, handled by the live
// channel (as a joined account) or the sealed lane. Reading refuses only
// with 400, 413 or 431; no request makes a handler fail (a 500); handling a
// frame never throws; nothing is queued for an account that does not exist.

#include "fuzz/fuzz_events.h"
#include "relay/account_lookup.h"
#include "relay/http_request_parser.h"
#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"

#include <QTemporaryDir>
#include <QWebSocket>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace velkani;

// The frame handlers as the sockets' signals run them.
class FrameRoutes : public relay::LiveRoutes {
public:
    using LiveRoutes::LiveRoutes;
    using LiveRoutes::onLaneFrame;
    using LiveRoutes::onLiveFrame;
    using Socket = LiveRoutes::Live;
};

// The accounts of the frame lanes; an item for any other ends the run.
class KnownOnlyQueue : public relay::MemoryItemQueue {
public:
    relay::QueuedItem enqueue(const QString& account, const std::optional<QString>& device, Json payload) override
    {
        if (account != u"acc" && account != u"other")
            std::abort();
        return MemoryItemQueue::enqueue(account, device, std::move(payload));
    }
};

// Small limits, so oversize heads and bodies are within the fuzzer's reach.
relay::RelayLimits fuzzLimits()
{
    relay::RelayLimits limits;
    limits.maxHeadBytes = 2048;
    limits.maxBodyBytes = 16 * 1024;
    limits.logLines = 64;
    return limits;
}

// One relay for the process: an account "acc" (relay token "tok", device
// token "devtok") in a database that lives as long as the process.
struct Relay {
    QTemporaryDir dir;
    std::unique_ptr<relay::RelayDb> db;
    relay::RelayPow pow { 0 };
    relay::RelayServer server;

    Relay()
    {
        db = std::make_unique<relay::RelayDb>(dir.path());
        // Durability is no concern here, speed is.
        sqlite3_exec(db->handle(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        const Json prekey { { "key_id", 1 }, { "public_key", "AA==" }, { "signature", "AA==" } };
        db->saveAccount(QStringLiteral("acc"), QStringLiteral("idkey"),
            Json { { "identity_key", "idkey" }, { "signing_key", "AA==" },
                { "bundle", Json { { "identity_key", "idkey" }, { "signed_prekey", prekey } } },
                { "devices", Json::array({ Json { { "device_id", "dev1" }, { "token", "devtok" } } }) },
                { "notices", Json::array() } });
        db->addToken(QStringLiteral("tok"), QStringLiteral("acc"));
        server.setLimits(fuzzLimits());
        server.addStandardRoutes();
        relay::registerPowRoute(server, pow);
        relay::registerRestRoutes(server, *db, pow);
    }
};

Relay& relayOnce()
{
    static Relay* relay = [] {
        fuzz::ensureApplication();
        auto* made = new Relay; // kept for the whole process
        // Its folder goes when the process ends all the same.
        static const std::string folder = made->dir.path().toStdString();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return made;
    }();
    return *relay;
}

void fuzzRequests(const uint8_t* data, size_t size)
{
    Relay& relay = relayOnce();
    if (size < 1)
        return;
    const size_t piece = size_t(data[0]) + 1;
    // Every input comes from one anonymous loopback client.
    relay::HttpRequestParser parser(relay.server.limits(), [&relay](const relay::RelayRequest& head, qint64 declared) {
        return relay.server.bodyLimitFor(head, QStringLiteral("127.0.0.1"), declared);
    });
    size_t at = 1;
    while (at < size) {
        const size_t used = parser.feed(reinterpret_cast<const char*>(data + at), std::min(piece, size - at));
        if (const int refusal = parser.refusal()) {
            if (refusal != 400 && refusal != 413 && refusal != 429 && refusal != 431)
                std::abort();
            return;
        }
        at += used;
        if (parser.complete()) {
            const relay::RelayResponse response = relay.server.dispatch(parser.take());
            if (response.status < 200 || response.status >= 500)
                std::abort();
        } else if (used == 0) {
            return;
        }
    }
}

void fuzzFrames(bool lane, const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    relay::RelayServer server;
    KnownOnlyQueue queue;
    relay::MemoryAccountLookup accounts;
    accounts.add(QStringLiteral("tok"), QStringLiteral("acc"));
    accounts.add(QStringLiteral("tok-b"), QStringLiteral("other"));
    relay::RelayPow pow(0);
    FrameRoutes routes(server, queue, accounts, pow);
    QWebSocket ws; // never opened: what the handlers send goes nowhere
    FrameRoutes::Socket live { &ws, QStringLiteral("acc"), std::nullopt, false };
    bool laneJoined = false;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : text.split('\n')) {
        try {
            if (lane)
                routes.onLaneFrame(&ws, laneJoined, QString::fromUtf8(line));
            else
                routes.onLiveFrame(live, QString::fromUtf8(line));
        } catch (const std::exception&) {
            std::abort(); // a frame the handler could not take apart
        }
    }
    fuzz::deliverQueued();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
    case 0:
        fuzzRequests(data + 1, size - 1);
        break;
    case 1:
        fuzzFrames(false, data + 1, size - 1);
        break;
    default:
        fuzzFrames(true, data + 1, size - 1);
        break;
    }
    return 0;
}
