#pragma once

// The first steps of the inbound road: opening a sender-anonymous envelope
// addressed to this account, and taking the session envelope out of a
// notification-preview wrapper. The own identity and post-quantum prekey
// pairs that open envelopes are derived once per identity and kept in
// memory. Main thread only.

#include "app/crypto/pq/pq_kem.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/state/sessions/peer_context.h"

#include <memory>
#include <optional>

namespace velkani {

class SealedOpening {
public:
    explicit SealedOpening(const PeerContext& context);

    // The sender and the inner text, or none without an own identity or
    // account id, when the post-quantum self-test failed, or when the
    // envelope does not open. Never fails.
    QCoro::Task<std::optional<SealedOpened>> open(QString envelope);

    // The session envelope of a preview wrapper {"v":2,"r":...}; any other
    // text unchanged.
    static QString unwrapPv(const QString& text);

    // Identity deleted.
    void forget();

private:
    struct OwnPairs {
        PublicKey32 of {};
        X25519KeyPair identity;
        PqKeyPair prekey;
    };
    // Shared: an opening keeps the pairs it uses when the cache is replaced.
    QCoro::Task<std::shared_ptr<const OwnPairs>> ownPairs();

    const PeerContext& m_context;
    std::shared_ptr<const OwnPairs> m_pairs;
};

} // namespace velkani
