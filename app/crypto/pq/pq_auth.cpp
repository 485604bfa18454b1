/*
 * Signs a prekey with an ML-DSA key derived from a seed, and judges the two signatures on a peer's
 * prekey. The coroutine forms wait for PqKat::run() and pass its result to the forms ending in
 * With, which do the work synchronously. When signing, an empty optional means that the self-test
 * or a step failed; when checking, it means that the prekey is accepted, so the two must not be
 * read alike.
 */
#include "app/crypto/pq/pq_auth.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/encoding.h"

#include <algorithm>

namespace velkani {

namespace {

// The seed leaves the identity as a plain byte array, so the coroutine that
// waits for the self-test holds no reference to the identity.
QByteArray signingSeedOf(const VelkaniIdentity& identity)
{
    const Secret<32> seed = identity.pqSigningSeed();
    return toByteArray(seed.bytes());
}

// seed is taken by value so that it lives in the coroutine frame across the co_await. It is wiped
// once the pair has been made or the attempt has failed.
QCoro::Task<std::optional<PqSigKeyPair>> keyPairOf(QByteArray seed)
{
    const PqKatResult kat = co_await PqKat::run();
    std::optional<PqSigKeyPair> pair = PqAuth::keyPairWith(kat, MlDsaNativeSig::instance(), seed);
    wipe(seed);
    co_return pair;
}

QCoro::Task<std::optional<Json>> payloadOf(QByteArray seed, QByteArray signedPreKeyPub)
{
    const PqKatResult kat = co_await PqKat::run();
    std::optional<Json> out = PqAuth::payloadWith(kat, MlDsaNativeSig::instance(), seed, signedPreKeyPub);
    wipe(seed);
    co_return out;
}

} // namespace

const QByteArray& PqAuth::ctxSpk()
{
    // payloadWith signs and checkSpkWith verifies under this same context; a signature made under
    // another one does not verify.
    static const QByteArray ctx = QByteArrayLiteral("velkani/spk/1/v1");
    return ctx;
}

const QByteArray& PqAuth::ctxPqSpk()
{
    static const QByteArray ctx = QByteArrayLiteral("velkani/pq-spk/2/v1");
    return ctx;
}

std::optional<PqSigKeyPair> PqAuth::keyPairWith(
    const PqKatResult& kat, const MlDsaNativeSig& sig, const QByteArray& seed)
{
    if (!kat.passed)
        return std::nullopt;
    try {
        return sig.keygenFromSeed(seed);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Json> PqAuth::payloadWith(
    const PqKatResult& kat, const MlDsaNativeSig& sig, const QByteArray& seed, const QByteArray& signedPreKeyPub)
{
    const std::optional<PqSigKeyPair> pair = keyPairWith(kat, sig, seed);
    if (!pair)
        return std::nullopt;
    try {
        const QByteArray signature = sig.sign(pair->secretKey(), signedPreKeyPub, ctxSpk());
        return Json { { "pq_signing_key", base64(bytesOf(pair->publicKey())) },
            { "spk_pq_signature", base64(bytesOf(signature)) } };
    } catch (...) {
        return std::nullopt;
    }
}

// Judges in order and stops at the first answer: Ed25519 parts present, Ed25519 valid, ML-DSA key,
// ML-DSA signature, self-test, ML-DSA valid. A valid Ed25519 part with an ML-DSA key but no ML-DSA
// signature gives spk_pq_sig_missing even when the self-test failed.
std::optional<QString> PqAuth::checkSpkWith(const PqKatResult& kat, const MlDsaNativeSig& sig,
    const std::optional<QByteArray>& edSigningKey, const std::optional<QByteArray>& edSignature,
    const std::optional<QByteArray>& pqSigningKey, const std::optional<QByteArray>& pqSignature,
    const QByteArray& signedPreKeyPub) noexcept
{
    if (!edSigningKey || !edSignature)
        return QStringLiteral("spk_unverifiable");
    try {
        // The lengths are tested before copy_n, which reads exactly 32 bytes.
        if (edSigningKey->size() != 32 || edSignature->size() != 64)
            return QStringLiteral("spk_sig_bad");
        PublicKey32 key {};
        std::copy_n(reinterpret_cast<const uint8_t*>(edSigningKey->constData()), 32, key.begin());
        if (!ed25519Verify(key, bytesOf(signedPreKeyPub), bytesOf(*edSignature)))
            return QStringLiteral("spk_sig_bad");
    } catch (...) {
        return QStringLiteral("spk_sig_bad");
    }
    // A peer that gives no ML-DSA key is judged by Ed25519 alone.
    if (!pqSigningKey)
        return std::nullopt;
    if (!pqSignature)
        return QStringLiteral("spk_pq_sig_missing");
    // Without a passed self-test this device cannot judge the second signature.
    if (!kat.passed)
        return std::nullopt;
    // verify also answers false for a key or signature of the wrong size, so those come out as
    // spk_pq_sig_bad.
    if (sig.verify(*pqSigningKey, signedPreKeyPub, *pqSignature, ctxSpk()))
        return std::nullopt;
    return QStringLiteral("spk_pq_sig_bad");
}

QCoro::Task<std::optional<PqSigKeyPair>> PqAuth::keyPair(const VelkaniIdentity& identity)
{
    return keyPairOf(signingSeedOf(identity));
}

QCoro::Task<std::optional<Json>> PqAuth::payload(const VelkaniIdentity& identity, QByteArray signedPreKeyPub)
{
    return payloadOf(signingSeedOf(identity), std::move(signedPreKeyPub));
}

// The arguments are held by value, so they outlast the wait whatever the caller does with its own.
QCoro::Task<std::optional<QString>> PqAuth::checkSpk(std::optional<QByteArray> edSigningKey,
    std::optional<QByteArray> edSignature, std::optional<QByteArray> pqSigningKey,
    std::optional<QByteArray> pqSignature, QByteArray signedPreKeyPub)
{
    const PqKatResult kat = co_await PqKat::run();
    co_return checkSpkWith(
        kat, MlDsaNativeSig::instance(), edSigningKey, edSignature, pqSigningKey, pqSignature, signedPreKeyPub);
}

} // namespace velkani
