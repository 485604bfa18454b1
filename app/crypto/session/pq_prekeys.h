#pragma once

// Authenticating prekeys before a session is started with them.
// PqPrekey: the account's post-quantum prekey (an ML-KEM pair derived from
// the recovery phrase), the signed payload that publishes it, and the check
// of a peer's published one. DeviceSpk and DeviceSpkPolicy: the per-device
// signed prekey of an account's device list and the verdict on a peer's.
// None of these raise: they answer none, false or `Refused`.

#include "app/crypto/pq/pq_kem.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velkani {

class VelkaniIdentity;

// A peer's verified post-quantum prekey and the KEM it belongs to
// (ML-KEM-768 for key id 1, ML-KEM-1024 for key id 2).
struct PeerPq {
    QByteArray ek;
    const PqKem* kem = nullptr;
};

class PqPrekey {
public:
    // Reports one refusal: an action name and a small map of values.
    using LogFn = std::function<void(const QString& action, const Json& data)>;

    // The pair of key id 1 (ML-KEM-768) or any other id (ML-KEM-1024); none
    // when the self-test did not pass or anything fails. The identity is
    // read before the call returns.
    static QCoro::Task<std::optional<PqKeyPair>> keyPair(const VelkaniIdentity& identity, int keyId = 2);
    // {"key_id": 2, "alg", "public_key", "signature"[, "pq_signature"]}, or none.
    static QCoro::Task<std::optional<Json>> publishPayload(const VelkaniIdentity& identity);
    // Checks a peer's "pq_signed_prekey" object. Refusals are reported as
    // "pq_unverifiable", "pq_prekey_bad" {e}, "pq_ek_size" {n, id},
    // "pq_sig_bad", "pq_sig_pq_missing" or "pq_sig_pq_bad"; a missing object
    // or a failed self-test gives none silently.
    static QCoro::Task<std::optional<PeerPq>> peerEk(LogFn log, std::optional<QByteArray> pqSigningKey,
        std::optional<QByteArray> signingKey, std::optional<Json> prekey);

    // "velkani/pq-spk/<id>/v1" followed by the encapsulation key.
    static QByteArray signedMessage(int keyId, const QByteArray& ek);
};

enum class DeviceSpkVerdict { Signed, Legacy, Refused };

class DeviceSpk {
public:
    // "velkani.device-spk.v1|<device id>|<prekey text>" as UTF-8.
    static QByteArray message(const QString& deviceId, const QString& prekeyText);
    // Never raises; malformed input is simply false.
    static QCoro::Task<bool> verify(QString deviceId, QString signatureB64, QString signingKeyB64, QString prekeyText);
};

class DeviceSpkPolicy {
public:
    static QCoro::Task<DeviceSpkVerdict> judge(QString deviceId, bool mustBeSigned, std::optional<QString> signatureB64,
        std::optional<QString> signingKeyB64, QString prekeyText);
};

} // namespace velkani
