/*
 * Derives the secret both ends of a session start from. Each role computes its Diffie-Hellman
 * values in one agreed order, x3dh joins and hashes them, and mixPq folds a KEM secret into the
 * result. Both sides must agree on whether a one-time prekey took part, or their secrets differ.
 */
#include "app/crypto/session/session_start.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"

#include <array>
#include <string_view>

namespace velkani {
namespace {

Secret<32> hkdfZeroSalt(const QByteArray& ikm, std::string_view info)
{
    const std::array<std::uint8_t, 32> salt {};
    Secret<32> out;
    hkdfSha256(bytesOf(ikm), ByteView(salt), ByteView(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()),
        out.mutableBytes());
    return out;
}

// Both sides compute the same four values, each from its own private halves.
Secret<32> x3dh(
    const Secret<32>& dh1, const Secret<32>& dh2, const Secret<32>& dh3, const std::optional<Secret<32>>& dh4)
{
    QByteArray ikm(32, char(0xFF));
    ikm += toByteArray(dh1.bytes());
    ikm += toByteArray(dh2.bytes());
    ikm += toByteArray(dh3.bytes());
    // The input is 128 bytes without a one-time prekey (32 + 3 * 32) and 160 with one.
    if (dh4)
        ikm += toByteArray(dh4->bytes());
    Secret<32> secret = hkdfZeroSalt(ikm, "velkani/x3dh/v1");
    wipe(ikm);
    return secret;
}

} // namespace

Secret<32> SessionStart::initiatorSecret(const X25519KeyPair& identity, const X25519KeyPair& ephemeral,
    const PublicKey32& theirIdentityKey, const PublicKey32& theirSignedPreKey,
    const std::optional<PublicKey32>& theirOneTimePreKey)
{
    std::optional<Secret<32>> dh4;
    if (theirOneTimePreKey)
        dh4 = ephemeral.sharedSecret(*theirOneTimePreKey);
    return x3dh(identity.sharedSecret(theirSignedPreKey), ephemeral.sharedSecret(theirIdentityKey),
        ephemeral.sharedSecret(theirSignedPreKey), dh4);
}

Secret<32> SessionStart::responderSecret(const X25519KeyPair& identity, const X25519KeyPair& signedPreKey,
    const std::optional<X25519KeyPair>& oneTimePreKey, const PublicKey32& theirIdentityKey,
    const PublicKey32& theirEphemeralKey)
{
    std::optional<Secret<32>> dh4;
    if (oneTimePreKey)
        dh4 = oneTimePreKey->sharedSecret(theirEphemeralKey);
    // The terms follow the initiator's order with the key halves swapped: our signed prekey with
    // their identity key gives the value the initiator got from its identity key and our signed
    // prekey.
    return x3dh(signedPreKey.sharedSecret(theirIdentityKey), identity.sharedSecret(theirEphemeralKey),
        signedPreKey.sharedSecret(theirEphemeralKey), dh4);
}

Secret<32> SessionStart::mixPq(const Secret<32>& secret, QByteArray kemSecret)
{
    QByteArray ikm = toByteArray(secret.bytes()) + kemSecret;
    // The separate info string keeps this output distinct from that of x3dh.
    Secret<32> mixed = hkdfZeroSalt(ikm, "velkani/pqxdh/v1");
    wipe(ikm);
    wipe(kemSecret);
    return mixed;
}

} // namespace velkani
