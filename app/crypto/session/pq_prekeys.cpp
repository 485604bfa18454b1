/*
 * Builds the account's own signed post-quantum prekey and checks prekeys that come from peers. On
 * the publishing side the seed and signing keys are read from the identity first, then coroutines
 * that own their inputs run the self-test, generate the pair and sign. On the checking side peerEk
 * rebuilds the same signed message from the received id and key, and hands out a key only after
 * its signatures verify. The device prekey classes apply the same idea with Ed25519 alone and turn
 * the result into a verdict.
 */
#include "app/crypto/session/pq_prekeys.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/ml_dsa_native_sig.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/encoding.h"
#include "app/util/json_int.h"

namespace velkani {
namespace {

// Prekey ids are small; a bundle naming one beyond this is malformed.
constexpr qint64 kKeyIdLimit = 1'000'000'000'000'000;

// Lets publishPayload, which is not a coroutine itself, answer with a finished empty task.
template <typename T> QCoro::Task<std::optional<T>> none()
{
    co_return std::nullopt;
}

// Takes the seed by value, so the wait for the self-test does not depend on the identity still
// existing. Every failure ends as none, including an absent seed and a throw from the KEM.
QCoro::Task<std::optional<PqKeyPair>> keyPairOf(std::optional<QByteArray> seed, int keyId)
{
    const PqKatResult kat = co_await PqKat::run();
    if (!kat.passed || !seed)
        co_return std::nullopt;
    try {
        const PqKem& kem
            = keyId == 1 ? static_cast<const PqKem&>(MlKemNativeKem::mlKem768()) : MlKemNativeKem::mlKem1024();
        PqKeyPair pair = kem.keygenFromSeed(*seed);
        // The seed is wiped on both ways out of this block: here once the pair exists, and in the
        // handler when key generation throws.
        wipe(*seed);
        co_return pair;
    } catch (const std::exception&) {
        wipe(*seed);
        co_return std::nullopt;
    }
}

// Turns a throw into none because keyPair calls this outside any coroutine, where an exception
// would reach the caller directly instead of through the task.
std::optional<QByteArray> pqSeedOf(const VelkaniIdentity& identity, int keyId)
{
    try {
        return toByteArray(identity.pqPreKeySeed(static_cast<std::uint32_t>(keyId)).bytes());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Awaits both tasks before it looks at either result. Without the ML-KEM pair there is nothing to
// publish; without the ML-DSA pair the payload still goes out, just without "pq_signature".
QCoro::Task<std::optional<Json>> publishOf(QCoro::Task<std::optional<PqKeyPair>> pqPair,
    QCoro::Task<std::optional<PqSigKeyPair>> dsaPair, Ed25519KeyPair signing)
{
    const auto pair = co_await std::move(pqPair);
    const auto dsa = co_await std::move(dsaPair);
    if (!pair)
        co_return std::nullopt;
    try {
        // The id 2 here, "key_id", "alg" and the id publishPayload gives to keyPair belong
        // together. peerEk derives the signed message and the KEM from "key_id", so changing one
        // alone makes peers refuse the prekey.
        const QByteArray message = PqPrekey::signedMessage(2, pair->publicKey());
        const Signature64 signature = signing.sign(bytesOf(message));
        Json payload = Json::object();
        payload["key_id"] = 2;
        payload["alg"] = "ml-kem-1024";
        payload["public_key"] = base64(bytesOf(pair->publicKey()));
        payload["signature"] = base64(ByteView(signature));
        if (dsa) {
            // Signs the same message as Ed25519 does, under the context that peerEk passes to its
            // verification.
            const QByteArray pqSignature
                = MlDsaNativeSig::instance().sign(dsa->secretKey(), message, PqAuth::ctxPqSpk());
            payload["pq_signature"] = base64(bytesOf(pqSignature));
        }
        co_return payload;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Throws on a missing, mistyped or undecodable member; peerEk catches that and reports the text
// under "pq_prekey_bad".
QByteArray requiredB64(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw std::invalid_argument(std::string(key) + " is not a text");
    auto bytes = fromBase64(QString::fromStdString(it->get_ref<const std::string&>()));
    if (!bytes)
        throw std::invalid_argument(std::string(key) + " is not base64");
    return std::move(*bytes);
}

} // namespace

// The id inside the prefix ties a signature to its key id: a key signed as id 1 does not verify
// when offered as id 2.
QByteArray PqPrekey::signedMessage(int keyId, const QByteArray& ek)
{
    return QStringLiteral("velkani/pq-spk/%1/v1").arg(keyId).toUtf8() + ek;
}

// A plain function on purpose of lifetime: the seed is read before the task exists, so the task
// holds no reference to the identity.
QCoro::Task<std::optional<PqKeyPair>> PqPrekey::keyPair(const VelkaniIdentity& identity, int keyId)
{
    return keyPairOf(pqSeedOf(identity, keyId), keyId);
}

QCoro::Task<std::optional<Json>> PqPrekey::publishPayload(const VelkaniIdentity& identity)
{
    try {
        // Everything the identity gives is taken now; the tasks go on alone.
        auto pqPair = keyPair(identity, 2);
        auto dsaPair = PqAuth::keyPair(identity);
        return publishOf(std::move(pqPair), std::move(dsaPair), identity.signingKeyPair());
    } catch (const std::exception&) {
        return none<Json>();
    }
}

QCoro::Task<std::optional<PeerPq>> PqPrekey::peerEk(
    LogFn log, std::optional<QByteArray> pqSigningKey, std::optional<QByteArray> signingKey, std::optional<Json> prekey)
{
    // Holds the log by reference, which is sound because both live in the same coroutine frame. An
    // empty log function is skipped.
    const auto report = [&log](const char* action, Json data = Json::object()) {
        if (log)
            log(QString::fromLatin1(action), data);
    };
    if (!prekey || prekey->is_null())
        co_return std::nullopt;
    const PqKatResult kat = co_await PqKat::run();
    if (!kat.passed)
        co_return std::nullopt;
    // The length check also guards the copy into the 32-byte array further down.
    if (!signingKey || signingKey->size() != 32) {
        report("pq_unverifiable");
        co_return std::nullopt;
    }
    try {
        if (!prekey->is_object())
            throw std::invalid_argument("prekey is not an object");
        const QByteArray ek = requiredB64(*prekey, "public_key");
        const QByteArray signature = requiredB64(*prekey, "signature");
        // An absent or null "key_id" counts as 1.
        long long keyId = 1;
        if (const auto id = prekey->find("key_id"); id != prekey->end() && !id->is_null()) {
            if (!id->is_number())
                throw std::invalid_argument("key_id is not a number");
            const auto value
                = jsonInteger(*id, { .min = -kKeyIdLimit, .max = kKeyIdLimit, .reals = JsonReals::Truncated });
            if (!value)
                throw std::invalid_argument("key_id is out of range");
            keyId = *value;
        }
        // Id and key length must agree. A 1184-byte key, the ML-KEM-768 size, offered under id 2
        // matches neither branch and is reported with n 1184 and id 2.
        const PqKem* kem = nullptr;
        if (keyId == 1 && ek.size() == kPqParams768.publicKeySize)
            kem = &MlKemNativeKem::mlKem768();
        else if (keyId == 2 && ek.size() == kPqParams1024.publicKeySize)
            kem = &MlKemNativeKem::mlKem1024();
        if (!kem) {
            report("pq_ek_size", Json { { "n", ek.size() }, { "id", keyId } });
            co_return std::nullopt;
        }
        // The narrowing cast loses nothing: only ids 1 and 2 get past the KEM choice.
        const QByteArray message = signedMessage(static_cast<int>(keyId), ek);
        PublicKey32 edKey;
        std::copy(signingKey->begin(), signingKey->end(), reinterpret_cast<char*>(edKey.data()));
        if (!ed25519Verify(edKey, bytesOf(message), bytesOf(signature))) {
            report("pq_sig_bad");
            co_return std::nullopt;
        }
        // Once the caller knows the peer's ML-DSA key, the second signature is mandatory;
        // accepting its absence would let Ed25519 alone decide. Without that key, a "pq_signature"
        // in the object is not looked at.
        if (pqSigningKey) {
            const auto pqSig = prekey->find("pq_signature");
            if (pqSig == prekey->end() || pqSig->is_null()) {
                report("pq_sig_pq_missing");
                co_return std::nullopt;
            }
            const QByteArray pqSignature = requiredB64(*prekey, "pq_signature");
            if (!MlDsaNativeSig::instance().verify(*pqSigningKey, message, pqSignature, PqAuth::ctxPqSpk())) {
                report("pq_sig_pq_bad");
                co_return std::nullopt;
            }
        }
        co_return PeerPq { ek, kem };
    } catch (const std::exception& e) {
        report("pq_prekey_bad", Json { { "e", e.what() } });
        co_return std::nullopt;
    }
}

QByteArray DeviceSpk::message(const QString& deviceId, const QString& prekeyText)
{
    return (QStringLiteral("velkani.device-spk.v1|") + deviceId + QLatin1Char('|') + prekeyText).toUtf8();
}

QCoro::Task<bool> DeviceSpk::verify(QString deviceId, QString signatureB64, QString signingKeyB64, QString prekeyText)
{
    const auto key = fromBase64(signingKeyB64);
    const auto signature = fromBase64(signatureB64);
    // The sizes are checked before the key is copied into its fixed 32-byte array; an Ed25519
    // signature has 64 bytes.
    if (!key || !signature || key->size() != 32 || signature->size() != 64)
        co_return false;
    PublicKey32 edKey;
    std::copy(key->begin(), key->end(), reinterpret_cast<char*>(edKey.data()));
    co_return ed25519Verify(edKey, bytesOf(message(deviceId, prekeyText)), bytesOf(*signature));
}

// A missing signature is refused even when mustBeSigned is false. That flag matters only when a
// signature is present but no signing key is: false gives Legacy, true gives Refused. With both
// present, the verification alone decides.
QCoro::Task<DeviceSpkVerdict> DeviceSpkPolicy::judge(QString deviceId, bool mustBeSigned,
    std::optional<QString> signatureB64, std::optional<QString> signingKeyB64, QString prekeyText)
{
    if (!signatureB64 || signatureB64->isEmpty())
        co_return DeviceSpkVerdict::Refused;
    if (!signingKeyB64 || signingKeyB64->isEmpty())
        co_return mustBeSigned ? DeviceSpkVerdict::Refused : DeviceSpkVerdict::Legacy;
    const bool ok = co_await DeviceSpk::verify(deviceId, *signatureB64, *signingKeyB64, prekeyText);
    co_return ok ? DeviceSpkVerdict::Signed : DeviceSpkVerdict::Refused;
}

} // namespace velkani
