/*
 * Runs a relay inside the test process and gives each test an app state that talks to it.
 * LocalRelay::SetUp starts the listeners, publishes their ports through environment variables and
 * points the app's HTTP layer at them; TearDown takes it apart in dependency order. The variables
 * must be set before the first read of the deployment, which happens once per process. The relay
 * and its log are shared by the tests of a binary, so RelayStateTest clears old hooks and
 * remembers where in the log its own part begins. The app state is built on the first call to
 * state(), and time moves only when a test advances the manual clock.
 */
#include "tests/state/relay_fixture.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db/cipher_library.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/resolver.h"
#include "app/state/relay/relay_family.h"
#include "app/util/clock.h"
#include "relay/directory_routes.h"
#include "relay/rest_routes.h"
#include "tests/relay/echo_key.h"
#include "tests/relay/test_certs.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Registered during static initialisation, so GoogleTest runs SetUp before the first test.
// GoogleTest owns the object, and this pointer only borrows it.
LocalRelay* g_relay = static_cast<LocalRelay*>(::testing::AddGlobalTestEnvironment(new LocalRelay));

// A function-local static, because the HTTP settings keep a pointer to it and it must outlive
// them.
StaticResolver& resolver()
{
    static StaticResolver table;
    return table;
}

} // namespace

LocalRelay& LocalRelay::get()
{
    return *g_relay;
}

void LocalRelay::SetUp()
{
    g_relay = this;
    // The post-quantum keys a registration carries need the real library.
    qputenv("VELKANI_PQ_LIBRARY", velkani::test::pqLibrary());
    folder = std::make_unique<QTemporaryDir>();
    server = std::make_unique<relay::RelayServer>();
    db = std::make_unique<relay::RelayDb>(folder->path());
    pow = std::make_unique<relay::RelayPow>(8);
    server->addStandardRoutes();
    relay::registerPowRoute(*server, *pow);
    // On the system clock: the TURN server checks the expiry against it.
    turn = std::make_unique<relay::TurnGrants>(relay::TurnSettings { .secret = kTurnSecret });
    relay::RestOptions rest;
    // The handler looks at `turn` when a request comes in, so `turn` has to live as long as the
    // server does.
    rest.turn = [this](const QString& account) { return turn->answerFor(account); };
    // The flag is read only here, so it must be set before SetUp runs. The sinks go into the
    // options now, while the live channel they feed does not exist yet; attach() joins the two
    // once the live routes are registered.
    if (pushNotices) {
        notices = std::make_unique<relay::LiveNotices>();
        rest.onNotice = notices->sink();
        lostFlags = std::make_unique<relay::LiveLostFlags>();
        rest.onLostReport = lostFlags->sink();
    }
    relay::registerRestRoutes(*server, *db, *pow, std::move(rest));
    queue = std::make_unique<relay::SqliteItemQueue>(*db);
    // Kept as a bare pointer to what the registration returns, not owned by this class.
    live = &relay::registerLiveRoutes(*server, *queue, *db, *pow);
    if (notices) {
        notices->attach(*live);
        lostFlags->attach(*live);
    }
    control = std::make_unique<relay::RelayControl>(*server, *live, *db);
    discovery = std::make_unique<relay::DiscoveryService>(*server, *db, *queue);
    const TestCerts& certs = TestCerts::get();
    // Port 0 lets the system pick a free port, so test binaries can run side by side. One server
    // listens twice, with the relay's certificate here and the cells' certificate below. A
    // returned 0 means that listening failed.
    mainPort = server->listen(QHostAddress::LocalHost, 0, certs.relay);
    cellPort = server->listen(QHostAddress::LocalHost, 0, certs.cells);
    ASSERT_NE(mainPort, 0);
    ASSERT_NE(cellPort, 0);
    directory = std::make_unique<relay::RelayServer>();
    // cellHost() builds the name from cellPort, so the directory can be set up only after the cell
    // listener has its port.
    relay::registerDirectoryRoutes(*directory, { u"cell3"_s, cellHost(3) });
    directoryPort = directory->listen(QHostAddress::LocalHost, 0, certs.cells);
    ASSERT_NE(directoryPort, 0);
    qputenv("VELKANI_RELAY_URL", mainUrl().toUtf8());
    if (serveBoard) {
        board = std::make_unique<relay::BoardReports>(*server, *db, relay::BoardAbuseKey::generate(), 8);
        relay::BoardGateOptions gateOptions;
        // A code from the gates goes to the account over the live channel as "verify:code".
        gateOptions.onCode
            = [this](const QString& account, const Json& payload) { live->push(account, u"verify:code"_s, payload); };
        gates = std::make_unique<relay::BoardGates>(*server, board->pow(), std::move(gateOptions));
        boardPosts = std::make_unique<relay::BoardPosts>(*server, board->pow());
        qputenv("VELKANI_WEB_ORIGIN", mainUrl().toUtf8());
    }
    if (serveEchoes) {
        // A failed assertion returns from SetUp at once, so nothing below it is configured.
        ASSERT_FALSE(echoAttuneKeyPem().isEmpty()) << "openssl genrsa failed (scripts/setup installs openssl)";
        echoes = std::make_unique<relay::EchoService>(*server, *db, *pow, echoAttuneKeyPem());
    }
    if (serveCloud) {
        for (auto& cloudServer : cloudServers)
            cloudServer = std::make_unique<relay::RelayServer>();
        // On the app's clock, which signs the requests' times.
        const auto appClock = [] { return Clock::instance().nowMs(); };
        cloudEu = std::make_unique<relay::CloudService>(*cloudServers[0], u"eu"_s, appClock);
        cloudIn = std::make_unique<relay::CloudService>(*cloudServers[1], u"in"_s, appClock);
        const quint16 euPort = cloudServers[0]->listen(QHostAddress::LocalHost, 0, certs.cells);
        const quint16 inPort = cloudServers[1]->listen(QHostAddress::LocalHost, 0, certs.cells);
        ASSERT_NE(euPort, 0);
        ASSERT_NE(inPort, 0);
        qputenv("VELKANI_CLOUD_EU", "https://eu.relay.test:" + QByteArray::number(euPort));
        qputenv("VELKANI_CLOUD_IN", "https://in.relay.test:" + QByteArray::number(inPort));
        resolver().set(u"eu.relay.test"_s, { QHostAddress::LocalHost });
        resolver().set(u"in.relay.test"_s, { QHostAddress::LocalHost });
    }
    qputenv("VELKANI_ACCOUNT_DIRECTORY", "https://acd.relay.test:" + QByteArray::number(directoryPort));
    // The placeholder stands for the cell's name: with "cell3" it gives the same host and port as
    // cellHost(3).
    qputenv("VELKANI_RELAY_CELL_HOST", ("{cell}.relay.test:" + QByteArray::number(cellPort)));
    // Read once per process: nothing may have read it before this point.
    ASSERT_EQ(Deployment::current().relayBaseUrl, mainUrl());
    for (const QString& host : { u"relay.test"_s, u"cell3.relay.test"_s, u"cell7.relay.test"_s, u"acd.relay.test"_s })
        resolver().set(host, { QHostAddress::LocalHost });
    RelayNetSettings settings;
    settings.resolver = &resolver();
    settings.builtinFallbacks = {};
    settings.trust = TlsTrust { { certs.ca } };
    VelkaniHttp::configure(std::move(settings));
}

// Users go before what they use. Gates and posts work with the board's proof of work, so they
// precede the board; the server goes before `turn`, which its handler calls; the queue and
// discovery go before the database; and the folder holding the database files goes last.
void LocalRelay::TearDown()
{
    VelkaniHttp::configure({});
    control.reset();
    directory.reset();
    cloudEu.reset();
    cloudIn.reset();
    for (auto& cloudServer : cloudServers)
        cloudServer.reset();
    boardPosts.reset();
    gates.reset();
    echoes.reset();
    discovery.reset();
    board.reset();
    server.reset();
    turn.reset();
    queue.reset();
    db.reset();
    // The program may end without running static destructors.
    folder.reset();
}

QString LocalRelay::mainUrl() const
{
    return u"https://relay.test:"_s + QString::number(mainPort);
}

QString LocalRelay::cellHost(int cell) const
{
    return u"cell"_s + QString::number(cell) + u".relay.test:"_s + QString::number(cellPort);
}

// Runs before each test's own SetUp. The relay outlives the tests, so moves, held devices, the
// media limit and hooks left by an earlier one are undone here, and the log mark is set to the
// current end.
RelayStateTest::RelayStateTest() : m_phrase(VelkaniIdentity::generate().mnemonic())
{
    VelkaniStorage::instance().reset();
    m_relayMark = relay().server->log().size();
    relay().control->clearMoves();
    relay().control->releaseDevices();
    relay().control->announceMediaLimit(std::nullopt);
    clearTestHooks();
}

// After a normal TearDown there is no state left, and this only settles the event loop.
RelayStateTest::~RelayStateTest()
{
    stopState();
}

void RelayStateTest::TearDown()
{
    // The state shuts down while the whole fixture still stands, and with the
    // test's hooks gone: they capture the fixture's members or the test's
    // locals, and a shutdown's last requests must not reach what died.
    clearTestHooks();
    stopState();
    StateTest::TearDown();
}

void RelayStateTest::clearTestHooks()
{
    relay().server->clearHooks();
    relay().directory->clearHooks();
    // The move hook is the control's: put it back after the clear.
    relay().control = std::make_unique<relay::RelayControl>(*relay().server, *relay().live, *relay().db);
}

// The shutdown is awaited before the state is destroyed, and the events it leaves are run
// afterwards. Calling it twice does no harm, since the second call finds no state.
void RelayStateTest::stopState()
{
    if (m_state)
        await(m_state->shutdown());
    m_state.reset();
    settle();
}

// Built on first use, so a test can put() settings beforehand and the new state finds them. The
// phrase is written first for the same reason, and bootReady is set by hand in place of a real
// boot.
AppState& RelayStateTest::state()
{
    if (!m_state) {
        put(u"velkani.mnemonic"_s, m_phrase);
        m_state = std::make_unique<AppState>(StateRole::headless);
        m_state->update([](AppStateValues& v) { v.bootReady = true; });
    }
    return *m_state;
}

// Writes to the backend directly, past the SecureStore, so the name must go through the same key
// mapping the store uses.
void RelayStateTest::put(const QString& name, const QString& value)
{
    m_backend.entries()[SecureStore::_k(name)] = value;
}

std::optional<QString> RelayStateTest::stored(const QString& name) const
{
    // entries() is not const; the cast only allows the lookup and nothing is changed.
    const auto& entries = const_cast<MemorySecureBackend&>(m_backend).entries();
    const auto it = entries.find(SecureStore::_k(name));
    return it == entries.end() ? std::nullopt : std::optional<QString>(it->second);
}

void RelayStateTest::connectLive()
{
    await(state().relay().connectChannel());
    VELKANI_WAIT_TRUE(state().channelLive());
}

// Only ends the old state. The next call to state() builds the new one over the same backend,
// which keeps its entries.
void RelayStateTest::restart()
{
    stopState();
    m_relayMark = LocalRelay::get().server->log().size();
}

// Both counts are taken before the sockets close, so that exactly one more of each is awaited. The
// reconnect has to be logged before the clock moves: its delay runs on the manual clock, which
// stands still until the two-second step.
void RelayStateTest::rejoin()
{
    const size_t joins = count(u"relay"_s, u"channel_joined");
    const size_t reconnects = count(u"relay"_s, u"channel_reconnecting");
    LocalRelay::get().live->closeSockets();
    VELKANI_WAIT_EQ(count(u"relay"_s, u"channel_reconnecting"), reconnects + 1);
    advance(std::chrono::seconds(2));
    VELKANI_WAIT_EQ(count(u"relay"_s, u"channel_joined"), joins + 1);
}

std::vector<int> RelayStateTest::statuses(const char* method, const QString& path) const
{
    std::vector<int> out;
    const auto& log = LocalRelay::get().server->log();
    for (size_t i = m_relayMark; i < log.size(); ++i) {
        const Json& line = log[i];
        // The kind is tested first, so the method and path are looked up only on HTTP lines. A
        // line without a status counts as 0.
        if (line["kind"] == "http" && line["method"] == method && line["path"] == path.toStdString())
            out.push_back(line.value("status", 0));
    }
    return out;
}

size_t RelayStateTest::liveOpens() const
{
    size_t n = 0;
    const auto& log = LocalRelay::get().server->log();
    for (size_t i = m_relayMark; i < log.size(); ++i)
        n += log[i]["kind"] == "ws_open" && log[i]["path"] == "/socket/websocket" ? 1 : 0;
    return n;
}

void RelayStateTest::settle()
{
    drainEvents();
}

void RelayStateTest::advance(std::chrono::milliseconds by)
{
    m_clock.advance(by);
    settle();
}

// The wait condition is never true, so each step pauses for 20 ms of real time. Advancing 30 s
// takes 30 steps and about 0.6 s; zero does nothing.
void RelayStateTest::advanceLive(std::chrono::seconds by)
{
    constexpr auto kRoundTrip = std::chrono::milliseconds(20);
    for (std::chrono::seconds passed { 0 }; passed < by; ++passed) {
        m_clock.advance(std::chrono::seconds(1));
        waitUntil([] { return false; }, kRoundTrip);
    }
}

} // namespace velkani::test

namespace velkani::test {

void RelayStateTest::openStore()
{
    // The library path must be in the environment before ensureCipherLibrary() looks for it.
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    ASSERT_TRUE(ensureCipherLibrary());
    await(state().messageStore().open(u"x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'"_s));
    ASSERT_TRUE(state().messageStore().isOpen());
}

size_t RelayStateTest::undelivered(const QString& account) const
{
    return LocalRelay::get().queue->pending(account, std::nullopt).size();
}

} // namespace velkani::test
