#pragma once

// What the screens ask about the sessions with a contact: whether they are
// post-quantum protected, and the safety number to compare. Main thread only.

#include "app/state/common/life_token.h"
#include "app/state/sessions/peer_context.h"

namespace velkani {

class PeerKeys;
class PeerSessions;

class SessionStatus {
public:
    SessionStatus(const PeerContext& context, PeerKeys& keys, PeerSessions& sessions);

    // Whether the relay is connected, so an unknown identity key may be fetched.
    std::function<bool()> relayConnected;

    // True when every session of this run with the account carries a
    // post-quantum ratchet, false when one does not, none without any.
    std::optional<bool> postQuantumWith(const std::optional<QString>& account) const;
    // None without an own identity, or when the peer's identity key is
    // neither known nor to be had from the relay.
    QCoro::Task<std::optional<QString>> computeSafetyNumber(QString account);

private:
    QCoro::Task<std::optional<QString>> peerIdentityKey(QString account);

    const PeerContext& m_context;
    PeerKeys& m_keys;
    PeerSessions& m_sessions;
    // The layer may go (a wipe) while the relay answers: nothing of it is touched then.
    LifeToken m_life;
};

} // namespace velkani
