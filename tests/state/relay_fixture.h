#pragma once

// Relay-connection tests: one local relay per test binary, over TLS on
// "relay.test" and on the relay cells' host names ("cellN.relay.test" on a
// second port), reached through an injected resolver and the test CA. The
// deployment points at it before anything reads the deployment, so the
// default relay URL and the cell host names carry the relay's ports. Each
// test gets a fresh account phrase, the manual clock, the secure store in
// memory and a state that has booted. The account directory answers on an
// origin of its own ("acd.relay.test"), placing new accounts in cell 3.

#include "app/state/app_state.h"
#include "relay/board_gates.h"
#include "relay/board_posts.h"
#include "relay/board_routes.h"
#include "relay/cloud_routes.h"
#include "relay/control_routes.h"
#include "relay/discovery_routes.h"
#include "relay/echo_routes.h"
#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/lost_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/security_notices.h"
#include "relay/turn_grants.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QTemporaryDir>

#include <memory>

namespace velkani::test {

class LocalRelay : public ::testing::Environment {
public:
    static LocalRelay& get();

    void SetUp() override;
    void TearDown() override;

    QString mainUrl() const;
    // "cellN.relay.test:<cell port>", the host the deployment names for cell N.
    QString cellHost(int cell) const;

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<relay::RelayServer> server;
    std::unique_ptr<relay::RelayDb> db;
    std::unique_ptr<relay::RelayPow> pow;
    std::unique_ptr<relay::SqliteItemQueue> queue;
    relay::LiveRoutes* live = nullptr;
    std::unique_ptr<relay::RelayControl> control;
    std::unique_ptr<relay::RelayServer> directory;
    // Set at static initialisation by a binary that needs the support board:
    // the main relay then serves the board's routes (proof of work at 8
    // bits, gates whose codes go to the live channel) and the deployment's
    // web origin is the main relay.
    static inline bool serveBoard = false;
    std::unique_ptr<relay::BoardReports> board;
    std::unique_ptr<relay::BoardGates> gates;
    std::unique_ptr<relay::BoardPosts> boardPosts; // tickets, logs and reviews
    // Set at static initialisation by a binary that needs the Echo service:
    // the main relay then serves it over an attune key from openssl.
    static inline bool serveEchoes = false;
    std::unique_ptr<relay::EchoService> echoes;
    // Set at static initialisation by a binary that needs the maker's
    // cloud: regions "eu" and "in" on listeners of their own (hosts
    // eu.relay.test and in.relay.test), named by the deployment.
    static inline bool serveCloud = false;
    std::unique_ptr<relay::RelayServer> cloudServers[2];
    std::unique_ptr<relay::CloudService> cloudEu, cloudIn;
    // The TURN credentials "/api/turn" hands out, under kTurnSecret; no URIs
    // (no TURN) until a test names its TURN server's.
    static constexpr const char* kTurnSecret = "relay-test-turn-secret";
    std::unique_ptr<relay::TurnGrants> turn;
    // Set at static initialisation by a binary whose installations hear
    // security notices and lost reports live, as the relay program sends
    // them (a blocked device's sockets are closed then).
    static inline bool pushNotices = false;
    std::unique_ptr<relay::LiveNotices> notices;
    std::unique_ptr<relay::LiveLostFlags> lostFlags;
    // The discovery interface, its key made on first use.
    std::unique_ptr<relay::DiscoveryService> discovery;
    quint16 mainPort = 0;
    quint16 cellPort = 0;
    quint16 directoryPort = 0;
};

class RelayStateTest : public StateTest {
protected:
    RelayStateTest();
    ~RelayStateTest() override;
    void TearDown() override;

    LocalRelay& relay() { return LocalRelay::get(); }
    // The state of a booted, unlocked account with this test's phrase stored.
    AppState& state();
    void put(const QString& name, const QString& value);
    std::optional<QString> stored(const QString& name) const;
    // Connects and waits until the channel has joined.
    void connectLive();
    // A fresh state over the same stored settings; the relay log is read from here on.
    void restart();
    // Drops the live sockets and waits for the channel's own reconnect and join.
    void rejoin();
    // The relay's answers to `method path` since the test began, by status.
    std::vector<int> statuses(const char* method, const QString& path) const;
    size_t liveOpens() const;
    // Spins the event loop; the manual clock stands still.
    static void settle();
    void advance(std::chrono::milliseconds by);
    // Moves the clock a second at a time and lets the sockets answer in
    // between, so heartbeats and connect guards see a live relay.
    void advanceLive(std::chrono::seconds by);
    // Opens the state's message database in this test's folder.
    void openStore();
    // Items the relay still keeps for the account (not acknowledged).
    size_t undelivered(const QString& account) const;
    // Shuts the state down, if there is one, and lets what it left settle.
    void stopState();
    // Drops every hook a test put on the relay or the account directory.
    void clearTestHooks();

    ManualClock m_clock;
    QString m_phrase;
    std::unique_ptr<AppState> m_state;
    size_t m_relayMark = 0;
};

} // namespace velkani::test
