#pragma once

// What the relay keeps of the values that sign in or unlock an account.
// Tokens, device tokens, PIN verifiers and recovery codes are stored as a
// keyed hash (HMAC-SHA256) and compared by that hash; a PIN share, which the
// relay must hand back, is stored sealed (AES-256-GCM). The key is 32 random
// bytes in "<dataDir>/relay.key" (mode 0600), made on first open: a copy of
// the database alone signs in as no one.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>

namespace velkani::relay {

class RelaySecrets {
public:
    // Reads the key of `dataDir`, making it when there is none; throws
    // RelayDbError when it cannot be made or read, or is not 32 bytes.
    explicit RelaySecrets(const QString& dataDir);

    // "hmac:<hex>" of what a client presents, whatever its form: a stored
    // hash presented as a token names no one.
    QString hashOf(const QString& given) const;
    // The stored form: "hmac:<hex>"; a value already in that form is returned as it is.
    QString hashed(const QString& value) const;
    static bool isHashed(const QString& stored);
    // Whether `given` is the value whose hash is `stored`.
    bool matches(const QString& stored, const QString& given) const;

    // "sealed:<base64>"; a value already in that form is returned as it is.
    QString sealed(const QString& value) const;
    // The value inside `stored`; an unsealed (older) value as it is, empty
    // when the seal does not open.
    QString opened(const QString& stored) const;

    // Hashes and seals every secret member of an account document that is
    // still plain; what is already in stored form is kept.
    void protectAccount(Json& doc) const;

private:
    QByteArray m_hashKey;
    QByteArray m_sealKey;
};

} // namespace velkani::relay
