#pragma once

// Seals bound to a one-off key exchange (linking a new device) or to a
// passkey's pseudo-random function output.
//
// LinkSeal: the new device's side of a device link. A link blob is the
// sender's X25519 public key (32 bytes) followed by a v1 media box under the
// link key: HKDF-SHA-256 of the X25519 shared secret, salt = the request id's
// UTF-8 bytes, info "velkani/link/v2".
//
// PasskeySeal: fixed functions of a passkey's PRF output, so the same passkey
// yields the same values on every device.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace velkani {

struct LinkKeyPair {
    QString pubB64; // standard base64 of the X25519 public key
    QString seedB64; // standard base64 of the 32-byte private seed
};

class LinkSeal {
public:
    static LinkKeyPair newKeyPair();
    // Throws CryptoFormatError for a seed text that is not 32 bytes of base64.
    static QString publicOf(const QString& seedB64);
    // The plaintext of a link blob. Throws CryptoFormatError "link blob too
    // short" for 32 bytes or fewer, the media box's "blob too short", or
    // CryptoAuthError when the blob was sealed for another key or request id.
    static QByteArray open(const QByteArray& blob, const QString& seedB64, const QString& requestId);
};

class PasskeySeal {
public:
    // SHA-256 of a fixed text: the salt handed to the passkey assertion.
    static std::array<std::uint8_t, 32> salt();
    // Standard base64 of HKDF-SHA-256(prf, no salt, "velkani door D pin-recovery v1").
    static QString pinRecovery(ByteView prfOutput);
    // Base64url without padding of HMAC-SHA-256 over "own", keyed with
    // HKDF-SHA-256(prf, no salt, "velkani door D owner v1").
    static QString ownerTag(ByteView prfOutput);
    // Base64url without padding of SHA-256 of the credential id.
    static QString blobKey(ByteView credentialId);
};

} // namespace velkani
