#pragma once

// The secret a session starts from: X3DH between the initiator's identity
// key IK_A and ephemeral key EK_A and the responder's identity key IK_B,
// signed prekey SPK_B and optional one-time prekey OPK_B. The secret is
// HKDF-SHA256 with a salt of 32 zero bytes over 32 bytes of 0xFF followed by
// DH(IK_A, SPK_B), DH(EK_A, IK_B), DH(EK_A, SPK_B) and, with a one-time
// prekey, DH(EK_A, OPK_B); info "velkani/x3dh/v1", 32 bytes. An ML-KEM
// encapsulation to the responder's post-quantum prekey is then mixed in:
// the same HKDF over the secret followed by the KEM secret, info
// "velkani/pqxdh/v1".

#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/secret.h"

#include <QByteArray>

#include <optional>

namespace velkani {

class SessionStart {
public:
    static Secret<32> initiatorSecret(const X25519KeyPair& identity, const X25519KeyPair& ephemeral,
        const PublicKey32& theirIdentityKey, const PublicKey32& theirSignedPreKey,
        const std::optional<PublicKey32>& theirOneTimePreKey);
    static Secret<32> responderSecret(const X25519KeyPair& identity, const X25519KeyPair& signedPreKey,
        const std::optional<X25519KeyPair>& oneTimePreKey, const PublicKey32& theirIdentityKey,
        const PublicKey32& theirEphemeralKey);
    // Wipes the KEM secret.
    static Secret<32> mixPq(const Secret<32>& secret, QByteArray kemSecret);
};

} // namespace velkani
