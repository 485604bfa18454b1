#pragma once

// The account's one connection to the relay: the guards that keep it
// closed, credentials (stored ones checked, a re-login, or a first
// registration with proof of work and the post-quantum fields), following
// the account to its relay cell, building the live channel with its sealed
// lane, and the account check after a refused handshake. Results reach the
// screens through the state's relay status, the sentence kept here and a
// notification; nothing throws to a screen. Part of the relay family, over
// its hooks. Main thread only.

#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/common/life_token.h"
#include "app/state/relay/credentials.h"
#include "app/state/relay/relay_hooks.h"

#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class RelayFamily;
class VelkaniIdentity;

class RelayConnection {
public:
    RelayConnection(const RelayHooks& hooks, RelayFamily& family);
    ~RelayConnection();

    QCoro::Task<> connectChannel();
    QCoro::Task<Credentials> loginExisting(RelayApi api, const VelkaniIdentity& identity, LoginOptions options);
    // At most once a minute: asks the relay whether the account is still here.
    QCoro::Task<> checkAccountAfterRefusal();
    // Stops the channel and its lane for good and forgets them.
    void dispose();
    // dispose, and forgets what the connection learnt of the account (the
    // identity, the last failure, the PIN facts): for the identity wipe.
    void reset();
    void setRelayError(std::optional<QString> sentence) { m_relayError = std::move(sentence); }

    RelayChannel* channel() const { return m_channel.get(); }
    bool connecting() const { return m_connecting; }
    const std::optional<QString>& relayError() const { return m_relayError; }
    bool relayPinNeeded() const { return m_relayPinNeeded; }
    void clearRelayPinNeeded() { m_relayPinNeeded = false; }
    const std::shared_ptr<const VelkaniIdentity>& relayIdentity() const { return m_relayIdentity; }

private:
    QCoro::Task<> connectInner();
    QCoro::Task<std::optional<Credentials>> ensureValidToken(RelayApi api, QString accountId, QString token);
    QCoro::Task<Credentials> loginOrRegister(RelayApi api, std::shared_ptr<const VelkaniIdentity> identity);
    QCoro::Task<std::optional<Credentials>> followMove(QString endpoint, QString where);
    QCoro::Task<> followMoveLive(QString endpoint);
    QCoro::Task<> openChannel(Credentials credentials, std::optional<QString> deviceId);
    void fail(QString sentence);

    const LifeToken m_life;
    const RelayHooks& m_hooks;
    const RelayAccountSources& m_account;
    RelayFamily& m_family;
    std::unique_ptr<RelayChannel> m_channel;
    Broadcast<RelayEvent>::Subscription m_events;
    Broadcast<QString>::Subscription m_laneEvents;
    std::shared_ptr<const VelkaniIdentity> m_relayIdentity;
    std::optional<QString> m_relayError;
    bool m_connecting = false;
    bool m_relayPinNeeded = false;
    qint64 m_lastAccountCheckMs = 0;
};

} // namespace velkani
