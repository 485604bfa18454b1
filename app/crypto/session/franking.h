#pragma once

// Franking: the cryptographic operations behind the commitment that lets a
// recipient prove to the support board what a sender sent. A stamped payload
// carries "fr" {k, t[, b, s]}: a random key, the HMAC commitment to the
// payload and, when the board's abuse key is known, a tag that binds the
// commitment to sender and recipient.

#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/secret.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class Frank {
public:
    // HKDF-SHA256(X25519(own identity, abuse key), salt = key id,
    // info "velkani/frank/v2"). Fails on an abuse key that is not 32 bytes.
    static QCoro::Task<Secret<32>> bindKey(
        const X25519KeyPair& identity, QByteArray abusePublicKey, QString abuseKeyId);
    // HMAC-SHA256(bind key, "velkani/frank/v2|id|sender|recipient|" + commitment).
    static QCoro::Task<QByteArray> bindTag(
        Secret<32> bindKey, QString abuseKeyId, QString sender, QString recipient, QByteArray commitment);
    // {"p", "k", "t", "b", "s"}: "p" is the payload's JSON text without "v"
    // and "fr". None unless "fr" holds the four texts.
    static std::optional<Json> material(const Json& payload);
};

} // namespace velkani
