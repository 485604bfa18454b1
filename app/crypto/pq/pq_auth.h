#pragma once

// Post-quantum signing of the account's signed prekey: an ML-DSA-65 key pair
// derived from the recovery phrase signs the 32-byte X25519 prekey beside
// its Ed25519 signature, so a forged prekey needs both schemes broken. Also
// checks both signatures on a peer's prekey, and holds the system's two
// ML-DSA context strings. Every operation asks the self-test first.

#include "app/crypto/pq/ml_dsa_native_sig.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class VelkaniIdentity;

class PqAuth {
public:
    // "velkani/spk/1/v1": signatures over signed prekeys.
    static const QByteArray& ctxSpk();
    // "velkani/pq-spk/2/v1": signatures over the ML-KEM-1024 prekeys.
    static const QByteArray& ctxPqSpk();

    // The account's ML-DSA-65 pair; none when the self-test did not pass or
    // anything fails.
    static QCoro::Task<std::optional<PqSigKeyPair>> keyPair(const VelkaniIdentity& identity);
    // {"pq_signing_key", "spk_pq_signature"} in standard base64, or none.
    static QCoro::Task<std::optional<Json>> payload(const VelkaniIdentity& identity, QByteArray signedPreKeyPub);
    // None when the peer's prekey is accepted, else "spk_unverifiable",
    // "spk_sig_bad", "spk_pq_sig_missing" or "spk_pq_sig_bad". Never raises.
    static QCoro::Task<std::optional<QString>> checkSpk(std::optional<QByteArray> edSigningKey,
        std::optional<QByteArray> edSignature, std::optional<QByteArray> pqSigningKey,
        std::optional<QByteArray> pqSignature, QByteArray signedPreKeyPub);

    // The same steps once the self-test result is known, on a given
    // signature implementation (the asynchronous forms above use the
    // process's).
    static std::optional<PqSigKeyPair> keyPairWith(
        const PqKatResult& kat, const MlDsaNativeSig& sig, const QByteArray& seed);
    static std::optional<Json> payloadWith(
        const PqKatResult& kat, const MlDsaNativeSig& sig, const QByteArray& seed, const QByteArray& signedPreKeyPub);
    static std::optional<QString> checkSpkWith(const PqKatResult& kat, const MlDsaNativeSig& sig,
        const std::optional<QByteArray>& edSigningKey, const std::optional<QByteArray>& edSignature,
        const std::optional<QByteArray>& pqSigningKey, const std::optional<QByteArray>& pqSignature,
        const QByteArray& signedPreKeyPub) noexcept;
};

} // namespace velkani
