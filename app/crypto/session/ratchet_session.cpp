/*
 * Sets up a ratchet session from a key agreement, wraps its messages in envelopes, and stores or
 * restores its state. The starting side derives the secret, seeds the ratchet and keeps the
 * agreement data until the first encrypt() sends it. The answering side derives the same secret
 * from that envelope and must open the message inside before a session is returned. The static
 * readers at the end look at an envelope's outer fields without a session and without decrypting.
 */
#include "app/crypto/session/ratchet_session.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/json_fields.h"
#include "app/crypto/session/session_envelope.h"
#include "app/crypto/session/session_error.h"
#include "app/crypto/session/session_start.h"

namespace velkani {

using namespace jsonfield;

namespace {

constexpr char kEnvelopeMalformed[] = "session envelope is malformed";
constexpr char kSessionMalformed[] = "stored session is malformed";

// Turns a stored parameter set back into a KEM for DoubleRatchet::fromJson. Only 768 is known
// because the sessions built here give the ratchet either ML-KEM-768 or nothing, even when the
// prekey was ML-KEM-1024.
const PqKem* storedKem(long long parameterSet)
{
    return parameterSet == 768 ? &MlKemNativeKem::mlKem768() : nullptr;
}

// Gives an exception back as a failed task, so callers of initiate() and respond() meet every
// failure at the co_await and not at the call itself. The co_await on suspend_never is what makes
// this function a coroutine; without it the exception would be thrown straight at the caller.
template <typename T> QCoro::Task<T> rethrow(std::exception_ptr error)
{
    co_await std::suspend_never {};
    std::rethrow_exception(error);
}

} // namespace

// Builds sessions inside this file: the constructor is private.
struct RatchetSessionBuilder {
    struct Response {
        X25519KeyPair signedPreKey;
        Secret<32> secret;
        std::optional<QByteArray> pqct;
        QCoro::Task<std::optional<PqKeyPair>> pqPair;
        RatchetMessage first;
        QString originEk;
    };

    // Takes the key pair by value, because the coroutine may suspend at the self-test or at the
    // ratchet setup and must not depend on the caller's identity object by then.
    static QCoro::Task<RatchetSession> initiate(X25519KeyPair identity, PublicKey32 theirIdentityKey,
        std::optional<PeerPq> theirPq, PublicKey32 theirSignedPreKey, RatchetSession::InitiateOptions options)
    {
        // An id without its key would make the responder mix in a one-time key that this side left
        // out, and a key without its id could not be announced. Either way the secrets would
        // differ, so half a pair counts as none.
        if (options.theirOneTimePreKeyId.has_value() != options.theirOneTimePreKeyPub.has_value()) {
            options.theirOneTimePreKeyId.reset();
            options.theirOneTimePreKeyPub.reset();
        }
        const X25519KeyPair ephemeral = X25519KeyPair::generate();
        Secret<32> secret = SessionStart::initiatorSecret(
            identity, ephemeral, theirIdentityKey, theirSignedPreKey, options.theirOneTimePreKeyPub);

        std::optional<QByteArray> pqct;
        const PqKem* ratchetKem = nullptr;
        // When the peer has no KEM prekey, the key has the wrong size or the self-test fails, the
        // start goes on without a KEM. pqct then stays empty, which tells the responder to skip
        // the mix as well.
        if (theirPq && theirPq->kem && theirPq->ek.size() == theirPq->kem->params().publicKeySize
            && (co_await PqKat::run()).passed) {
            PqEncapsulation enc = theirPq->kem->encaps(theirPq->ek);
            // The KEM secret is mixed into the X3DH secret before the ratchet is seeded. The
            // ciphertext must travel in the prekey envelope so that the responder can repeat the
            // mix.
            secret = SessionStart::mixPq(secret, enc.sharedSecret());
            pqct = enc.ciphertext();
            // The ratchet steps use ML-KEM-768 after a 1024 prekey; a mix
            // with a 768 prekey keeps a classic ratchet.
            if (theirPq->kem->params().parameterSet == kPqParams1024.parameterSet)
                ratchetKem = &MlKemNativeKem::mlKem768();
        }

        RatchetSession session(co_await DoubleRatchet::initSender(std::move(secret), theirSignedPreKey, ratchetKem));
        // The signed prekey id is always written as 1. Which signed prekey the responder uses
        // depends on the deviceSpk flag, not on this number.
        session.m_pending = PendingPrekey { identity.publicKey(), ephemeral.publicKey(), 1,
            options.theirOneTimePreKeyId, options.deviceSpk, pqct };
        co_return session;
    }

    // The synchronous half of respond(): it checks the envelope and takes what is needed from the
    // identity, so that finishResponse() can suspend while holding only its own Response. Nothing
    // is decrypted yet.
    static Response prepareResponse(const VelkaniIdentity& identity, const QString& envelope)
    {
        const Json env = SessionEnvelope::decode(envelope);
        const auto t = env.find("t");
        if (t == env.end() || !t->is_string() || t->get_ref<const std::string&>() != "pkm")
            throw SessionError("not a prekey message");
        const PublicKey32 theirIk = key32(requiredBytes(env, "ik", kEnvelopeMalformed), kEnvelopeMalformed);
        const PublicKey32 theirEk = key32(requiredBytes(env, "ek", kEnvelopeMalformed), kEnvelopeMalformed);
        const std::optional<long long> otk = optionalInt(env, "otk", kEnvelopeMalformed);
        std::optional<QByteArray> pqct = optionalBytes(env, "pqct", kEnvelopeMalformed);
        const auto dspk = env.find("dspk");
        const bool deviceSpk = dspk != env.end() && dspk->is_boolean() && dspk->get<bool>();
        RatchetMessage first = RatchetMessage::fromJson(requiredObject(env, "msg", kEnvelopeMalformed));

        const X25519KeyPair own = identity.identityKeyPair();
        // The envelope names the signed prekey it was made for; a missing or non-boolean "dspk"
        // selects the account's key. The wrong choice would give a different secret, and the first
        // message would not open.
        X25519KeyPair spk = deviceSpk ? identity.deviceSignedPreKeyPair() : identity.signedPreKeyPair();
        std::optional<X25519KeyPair> oneTime;
        if (otk) {
            // The range is checked before the narrowing cast, since 4294967296 would otherwise
            // wrap to 0 and select another one-time key.
            if (*otk < 0 || *otk > 0xFFFFFFFFLL)
                throw CryptoFormatError(kEnvelopeMalformed);
            oneTime = identity.oneTimePreKeyPair(static_cast<std::uint32_t>(*otk));
        }
        Secret<32> secret = SessionStart::responderSecret(own, spk, oneTime, theirIk, theirEk);

        // The ciphertext length alone tells which prekey was used: the ML-KEM-768 size means key
        // id 1, the ML-KEM-1024 size key id 2. 0 stands for an envelope without a ciphertext, and
        // any other length is refused.
        int keyId = 0;
        if (pqct) {
            if (pqct->size() == kPqParams768.ciphertextSize)
                keyId = 1;
            else if (pqct->size() == kPqParams1024.ciphertextSize)
                keyId = 2;
            else
                throw SessionError("pq_ct_size: ", pqct->size());
        }
        auto pqPair = keyId ? PqPrekey::keyPair(identity, keyId) : noPair();
        // The ephemeral key is kept as the text that arrived, not encoded again, so it can be
        // compared directly with what prekeyEk() returns for an envelope.
        const auto ek = env.find("ek");
        return Response { std::move(spk), std::move(secret), std::move(pqct), std::move(pqPair), std::move(first),
            QString::fromStdString(ek->get_ref<const std::string&>()) };
    }

    static QCoro::Task<std::optional<PqKeyPair>> noPair() { co_return std::nullopt; }

    // Mirrors the initiator's steps: mix in the KEM secret if there was one, seed the ratchet,
    // then open the first message. The session stays local until that message has opened, so any
    // exception on the way discards it.
    static QCoro::Task<RatchetSession::Responded> finishResponse(Response r)
    {
        const auto pair = co_await std::move(r.pqPair);
        const PqKem* ratchetKem = nullptr;
        if (r.pqct) {
            if (!pair)
                throw SessionError("pq_unavailable: peer used PQ, this device cannot");
            const PqKem& kem = r.pqct->size() == kPqParams768.ciphertextSize
                ? static_cast<const PqKem&>(MlKemNativeKem::mlKem768())
                : MlKemNativeKem::mlKem1024();
            r.secret = SessionStart::mixPq(r.secret, kem.decaps(*r.pqct, pair->secretKey()));
            // The KEM ratchet is switched on by the first message's header, not by the ciphertext
            // size, so this side follows what the initiator really runs: a 768 prekey gives a
            // mixed secret but a classic ratchet. This must be read before the message is moved
            // into decrypt() below.
            if (r.first.h.pqk)
                ratchetKem = &MlKemNativeKem::mlKem768();
        }
        // The signed prekey pair serves as this side's first ratchet key, matching the public half
        // the initiator passed to initSender().
        RatchetSession session(DoubleRatchet::initReceiver(std::move(r.secret), std::move(r.signedPreKey), ratchetKem));
        session.m_originEk = r.originEk;
        QByteArray plaintext = co_await session.m_ratchet.decrypt(std::move(r.first));
        co_return RatchetSession::Responded { std::move(plaintext), std::move(session) };
    }

    static RatchetSession load(const Json& json)
    {
        RatchetSession session(DoubleRatchet::fromJson(requiredObject(json, "ratchet", kSessionMalformed), storedKem));
        // A missing "pending" and a null one both mean that no prekey envelope is waiting to be
        // sent.
        if (const auto pending = json.find("pending"); pending != json.end() && !pending->is_null())
            session.m_pending = PendingPrekey::fromJson(*pending);
        session.m_originEk = optionalText(json, "origin_ek", kSessionMalformed);
        return session;
    }
};

Json PendingPrekey::toJson() const
{
    Json j = Json::object();
    j["ik"] = b64(ByteView(ik));
    j["ek"] = b64(ByteView(ek));
    j["spk"] = spk;
    j["otk"] = otk ? Json(*otk) : Json(nullptr);
    j["dspk"] = dspk;
    if (pqct)
        j["pqct"] = b64(*pqct);
    return j;
}

// Fails on missing or malformed keys and on a missing "spk", while a missing "dspk" reads as false
// and a missing "pqct" as no KEM. Restoring these fields exactly matters, because a session saved
// before its first encrypt() still has to send them.
PendingPrekey PendingPrekey::fromJson(const Json& json)
{
    PendingPrekey p;
    p.ik = key32(requiredBytes(json, "ik", kSessionMalformed), kSessionMalformed);
    p.ek = key32(requiredBytes(json, "ek", kSessionMalformed), kSessionMalformed);
    p.spk = requiredInt(json, "spk", kSessionMalformed);
    p.otk = optionalInt(json, "otk", kSessionMalformed);
    const auto dspk = json.find("dspk");
    p.dspk = dspk != json.end() && dspk->is_boolean() && dspk->get<bool>();
    p.pqct = optionalBytes(json, "pqct", kSessionMalformed);
    return p;
}

QCoro::Task<RatchetSession> RatchetSession::initiate(const VelkaniIdentity& identity, PublicKey32 theirIdentityKey,
    std::optional<PeerPq> theirPq, PublicKey32 theirSignedPreKey, InitiateOptions options)
{
    try {
        // Only the synchronous part of the call can throw here, such as reading the identity's
        // keys. Later failures are already carried by the returned task.
        return RatchetSessionBuilder::initiate(
            identity.identityKeyPair(), theirIdentityKey, std::move(theirPq), theirSignedPreKey, std::move(options));
    } catch (...) {
        return rethrow<RatchetSession>(std::current_exception());
    }
}

QCoro::Task<RatchetSession::Responded> RatchetSession::respond(const VelkaniIdentity& identity, QString envelope)
{
    try {
        // prepareResponse() finishes before the coroutine is created, so its throws reach the
        // catch below.
        return RatchetSessionBuilder::finishResponse(RatchetSessionBuilder::prepareResponse(identity, envelope));
    } catch (...) {
        return rethrow<Responded>(std::current_exception());
    }
}

QCoro::Task<QString> RatchetSession::encrypt(QByteArray plaintext, std::optional<QString> sdev)
{
    // The ratchet step comes first: if it fails, the pending prekey is still there and the next
    // call sends it. Once it succeeds, the ratchet has moved on and the prekey data goes out with
    // this message.
    RatchetMessage message = co_await m_ratchet.encrypt(std::move(plaintext));
    Json env = Json::object();
    if (m_pending) {
        env["t"] = "pkm";
        env["ik"] = b64(ByteView(m_pending->ik));
        env["ek"] = b64(ByteView(m_pending->ek));
        env["spk"] = m_pending->spk;
        env["otk"] = m_pending->otk ? Json(*m_pending->otk) : Json(nullptr);
        if (m_pending->dspk)
            env["dspk"] = true;
        if (m_pending->pqct)
            env["pqct"] = b64(*m_pending->pqct);
        // Only the first envelope after initiate() is a prekey envelope,
        // whether or not it reaches the peer.
        m_pending.reset();
    } else {
        env["t"] = "msg";
    }
    // This lies beside the ratchet message and not inside it, so sdevOf() can read it without
    // decrypting.
    if (sdev)
        env["sdev"] = *sdev;
    env["msg"] = message.toJson();
    co_return SessionEnvelope::encode(env);
}

// The envelope type is not looked at, only "msg" is used. The message of a prekey envelope can
// therefore also be opened by a session that already exists.
QCoro::Task<QByteArray> RatchetSession::decrypt(QString envelope)
{
    const Json env = SessionEnvelope::decode(envelope);
    RatchetMessage message = RatchetMessage::fromJson(requiredObject(env, "msg", kEnvelopeMalformed));
    co_return co_await m_ratchet.decrypt(std::move(message));
}

Json RatchetSession::toJson() const
{
    Json j = Json::object();
    j["ratchet"] = m_ratchet.toJson();
    j["pending"] = m_pending ? m_pending->toJson() : Json(nullptr);
    j["origin_ek"] = m_originEk ? Json(*m_originEk) : Json(nullptr);
    return j;
}

RatchetSession RatchetSession::fromJson(const Json& json)
{
    if (!json.is_object())
        throw CryptoFormatError(kSessionMalformed);
    return RatchetSessionBuilder::load(json);
}

// Returns whatever text "t" holds, so callers must be ready for values other than "pkm" and "msg".
QString RatchetSession::typeOf(const QString& envelope)
{
    const Json env = SessionEnvelope::decode(envelope);
    const auto t = env.find("t");
    if (t == env.end() || !t->is_string())
        throw CryptoFormatError(kEnvelopeMalformed);
    return QString::fromStdString(t->get_ref<const std::string&>());
}

std::optional<QString> RatchetSession::sdevOf(const QString& envelope)
{
    return optionalText(SessionEnvelope::decode(envelope), "sdev", kEnvelopeMalformed);
}

// The type of the envelope is not checked; none simply means that the field is absent. The text is
// returned as it was sent, without being decoded as a key.
std::optional<QString> RatchetSession::prekeyIk(const QString& envelope)
{
    return optionalText(SessionEnvelope::decode(envelope), "ik", kEnvelopeMalformed);
}

std::optional<QString> RatchetSession::prekeyEk(const QString& envelope)
{
    return optionalText(SessionEnvelope::decode(envelope), "ek", kEnvelopeMalformed);
}

bool RatchetSession::prekeyHasPq(const QString& envelope) noexcept
{
    try {
        const Json env = SessionEnvelope::decode(envelope);
        const auto pqct = env.find("pqct");
        // Only presence counts here; size and encoding are checked in prepareResponse().
        return pqct != env.end() && !pqct->is_null();
    } catch (...) {
        return false;
    }
}

} // namespace velkani
