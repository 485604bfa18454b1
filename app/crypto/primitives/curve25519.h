#pragma once

// X25519 key agreement (RFC 7748) and Ed25519 signatures (RFC 8032) over
// raw 32-byte keys. Key pairs own their private half and wipe it.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>

namespace velkani {

class X25519KeyPair {
public:
    // The private key as RFC 7748 takes it (clamped inside the operation).
    static X25519KeyPair fromPrivate(Secret<32> privateKey);
    static X25519KeyPair generate();

    const Secret<32>& privateKey() const noexcept { return m_private; }
    const PublicKey32& publicKey() const noexcept { return m_public; }

    // The 32-byte shared secret with a peer's public key. Fails with a
    // backend error for a low-order peer key (all-zero result).
    Secret<32> sharedSecret(const PublicKey32& peer) const;

private:
    X25519KeyPair(Secret<32> privateKey, const PublicKey32& publicKey);
    Secret<32> m_private;
    PublicKey32 m_public;
};

class Ed25519KeyPair {
public:
    static Ed25519KeyPair fromSeed(Secret<32> seed);

    const Secret<32>& seed() const noexcept { return m_seed; }
    const PublicKey32& publicKey() const noexcept { return m_public; }

    Signature64 sign(ByteView message) const;

private:
    Ed25519KeyPair(Secret<32> seed, const PublicKey32& publicKey);
    Secret<32> m_seed;
    PublicKey32 m_public;
};

// Never throws: a malformed key or signature is simply not valid.
bool ed25519Verify(const PublicKey32& publicKey, ByteView message, ByteView signature) noexcept;

} // namespace velkani
