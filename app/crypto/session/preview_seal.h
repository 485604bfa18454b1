#pragma once

// Sealed message previews for the recipient's notifications, under a key
// only the sender and that one recipient share: the account's random
// preview key, the pairwise key derived from it per peer, the unbound box
// and the box bound to one sealed-sender envelope ("pv3"). Every operation
// but newNpkB64 answers none instead of failing.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class PreviewCrypto {
public:
    // 32 fresh random bytes as standard base64.
    static QString newNpkB64();
    // HMAC-SHA256(own preview key, "velkani/npk/pair/v1|" + peer id), base64.
    static QCoro::Task<std::optional<QString>> pairwiseNpk(QString ownKeyB64, QString peerAccountId);
    // base64(nonce | AES-256-GCM(first 120 UTF-16 units of text) | tag).
    static QCoro::Task<std::optional<QString>> seal(QString text, QString pairwiseKeyB64);
    // As seal, with associated data "velkani/pv3" + SHA-256(envelope text).
    static QCoro::Task<std::optional<QString>> sealBound(QString text, QString pairwiseKeyB64, QString sealedEnvelope);
    // Opens an unbound box; a bound one never opens here.
    static QCoro::Task<std::optional<QString>> open(QString boxB64, QString pairwiseKeyB64);
};

} // namespace velkani
