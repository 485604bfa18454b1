#pragma once

// The session layer over real parts: the local relay in-process on loopback
// (REST, live channel and sealed lane, SQLite-backed), real identities
// registered there, this account's message store on disk, the secure store
// in memory and the manual clock.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/envelope_stamp.h"
#include "relay/live_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "tests/state/state_fixture.h"
#include "tests/support/manual_clock.h"

#include <QTemporaryDir>

namespace velkani::test {

struct RelayPeer {
    std::optional<VelkaniIdentity> identity;
    QString id;
    QString token;
};

// How a peer registers.
struct PeerShape {
    bool pq = true; // an ML-DSA signing key and a signed ML-KEM-1024 prekey
    bool sealedCaps = true;
};

// Registers a fresh identity at the relay `api` reaches.
RelayPeer registerPeerAt(const RelayApi& api, PeerShape shape = {});

class SessionLayerTest : public StateTest {
protected:
    SessionLayerTest();
    ~SessionLayerTest() override;
    void SetUp() override;

    RelayPeer registerPeer(PeerShape shape = {});
    // Changes the account's record at the relay.
    void editAccount(const QString& id, const std::function<void(Json& doc)>& edit);
    // The device entry a peer's device publishes: signed by the account, or
    // with the signature given.
    static Json deviceEntry(const RelayPeer& peer, const QString& device, std::optional<QString> signature = {});
    void setDevices(const RelayPeer& peer, std::vector<Json> devices);
    size_t bundleGets(const QString& account) const;
    // This account's live channel with its sealed lane and the fan-out's hook, joined.
    RelayChannel& connect();
    // A chat with the peer, named as given.
    void connectChat(const QString& account, const QString& nickname) { m_nicknames[account] = nickname; }
    std::optional<QString> storedRow(const QString& name);
    // Lines of the relay's frame log received on the path.
    std::vector<Json> framesIn(const QString& path) const;

    ManualClock m_clock;
    QTemporaryDir m_relayDir;
    std::unique_ptr<relay::RelayDb> m_db;
    std::unique_ptr<relay::SqliteItemQueue> m_queue;
    relay::RelayServer m_server;
    relay::RelayPow m_pow;
    relay::LiveRoutes* m_routes = nullptr;
    quint16 m_port = 0;
    RelayPeer m_me;
    std::shared_ptr<SecureStore> m_settings = std::make_shared<SecureStore>();
    MessageStore m_store;
    bool m_storeAvailable = true;
    std::map<QString, QString> m_nicknames;
    std::vector<std::pair<QString, QString>> m_notices;
    int m_ownDevices = 1;
    std::optional<QString> m_ownDevice = QStringLiteral("dev-me");
    QSet<QString> m_blocked;
    QString m_officialId;
    QString m_officialKey;
    // Built on first use, so a test may set the official account first.
    SessionLayer& layer();
    std::unique_ptr<SessionLayer> m_layer;
    std::unique_ptr<EnvelopeStamper> m_stamper;
    QStringList m_redriveResets;
    std::unique_ptr<RelayChannel> m_channel;

    QString base() const;
    RelayApi api() const { return RelayApi(base()); }
};

} // namespace velkani::test
