#pragma once

// Tests of the account families (own devices, PIN sign-in, account control)
// against the local relay in-process on loopback port 0, the secure store in
// memory, the manual clock (shared with the relay) and a notification
// library that records what it is asked to show.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/account/account_hooks.h"
#include "app/state/relay/credentials.h"
#include "app/state/relay/relay_connection.h"
#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"
#include "relay/security_notices.h"
#include "tests/state/state_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_notifications.h"

#include <memory>

namespace velkani::test {

class AccountTest : public StateTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the relay with `m_options`; tests change them before calling it.
    void startRelay();
    QString relayUrl() const;
    RelayApi api() const;
    AccountHooks hooks();

    // Registers an account for `m_identity` and stores its phrase, id and token.
    Credentials signUp();
    // Registers a device record the way another installation of the account
    // would, from its own seed (a fresh one when empty); returns its device
    // id and token.
    std::pair<QString, QString> addOtherDevice(const QString& label = QStringLiteral("Other PC"), QByteArray seed = {});
    // Sets the account PIN at the relay to the verifier of `pin`.
    void setRelayPin(const QString& pin);
    QString verifierOf(const QString& pin) const;
    // The challenge login the connection does, for the PIN loop.
    QCoro::Task<Credentials> loginExisting(RelayApi api, const VelkaniIdentity& identity, LoginOptions options);

    // Edits the account's document in the relay database.
    void editAccount(const std::function<void(Json&)>& edit);
    // Requests the relay took, by method and path, and the bodies they carried.
    size_t requests(const char* method, const QString& path) const;
    std::vector<Json> bodiesOf(const char* method, const QString& path) const;
    std::optional<QString> stored(const QString& name) const;
    void put(const QString& name, const QString& value);

    ManualClock m_clock;
    QTemporaryDir m_relayDir;
    relay::RestOptions m_options;
    std::unique_ptr<relay::RelayDb> m_db;
    std::unique_ptr<relay::RelayServer> m_server;
    std::unique_ptr<relay::MemoryItemQueue> m_queue;
    relay::LiveNotices m_liveNotices;
    relay::LiveRoutes* m_live = nullptr;
    relay::RelayPow m_pow;
    quint16 m_port = 0;
    std::vector<relay::RelayRequest> m_requests;

    std::shared_ptr<RecordingNotifications> m_notifications = std::make_shared<RecordingNotifications>();
    std::shared_ptr<SecureStore> m_store;
    VelkaniIdentity m_identity = VelkaniIdentity::generate();
    std::optional<QString> m_accountId;
    AccountSettings m_settings;
    bool m_decoy = false;
    int m_notified = 0;
};

} // namespace velkani::test
