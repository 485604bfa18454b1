#pragma once

// Sealed sender: wraps a session envelope into a box addressed to the
// recipient account so that only the recipient learns who wrote it. The box
// is hybrid: an ephemeral X25519 agreement with the recipient's identity key
// and an ML-KEM-1024 encapsulation to its post-quantum prekey (key id 2)
// both feed the AES-256-GCM key. "ss1." bodies carry {"f", "c"} as JSON,
// "ss2." bodies the sender and the packed content. Openers never fail: any
// problem with the received text gives none.

#include "app/crypto/primitives/curve25519.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

struct SealedOpened {
    QString from; // the sender's account id, never empty
    QString inner; // the content text, never empty
};

// What is known about a peer account for sealing to it.
struct PeerSealInfo {
    QString ik; // base64 of the 32-byte X25519 identity key
    std::optional<QString> ek; // base64 of the 1568-byte ML-KEM-1024 prekey
    QStringList caps;

    bool canSeal() const { return ek.has_value() && caps.contains(QStringLiteral("sealed")); }
    bool operator==(const PeerSealInfo&) const = default;
    Json toJson() const;
    // None unless an object with a non-empty text "ik".
    static std::optional<PeerSealInfo> fromJson(const Json& json);
};

class SealedSender {
public:
    // Fails with an argument error "identity key" or "pq ek" on keys of the
    // wrong size; failures of the primitives pass on unchanged.
    static QCoro::Task<QString> seal(QString sender, QString content, QByteArray recipientIdentityKey,
        QByteArray recipientPqEk, QString recipientId, bool version2);
    // The opener's own identity pair, ML-KEM-1024 decapsulation key and
    // account id. Never fails.
    static QCoro::Task<std::optional<SealedOpened>> open(
        const X25519KeyPair& identity, QByteArray pqDecapsulationKey, QString ownAccountId, QString text);

    // Begins with "ss1." or "ss2." (case-sensitive).
    static bool isSealed(const QString& text);
    // The text before its first "~" (a bound preview follows it).
    static QString stripPv(const QString& text);

    // The sender and content of a decrypted body of either version, or none.
    static std::optional<SealedOpened> readPlaintext(bool version2, const QByteArray& plaintext) noexcept;
};

} // namespace velkani
