/*
 * Encrypts and decrypts session messages with a double ratchet: a symmetric chain yields one key
 * per message, and X25519 steps, joined by a KEM secret where one is available, feed the root key
 * that starts new chains. Encryption moves the sending chain on by one step. Decryption runs on a
 * clone, which tries kept keys first, then steps the receiving side up to the header's counter,
 * and replaces the live state only if the message opens. Both run under the same lock. The JSON
 * form carries the state between runs.
 */
#include "app/crypto/session/double_ratchet.h"

#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/json_fields.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/ratchet_kdf.h"
#include "app/crypto/session/session_error.h"
#include "app/crypto/session/session_limits.h"

namespace velkani {
namespace {

using namespace jsonfield;

constexpr char kHeaderMalformed[] = "ratchet header is malformed";
constexpr char kMessageMalformed[] = "ratchet message is malformed";
constexpr char kStateMalformed[] = "stored ratchet is malformed";

// The counter restarts at 0 with each new ratchet key, so it identifies a message key only
// together with that public key. This text is also stored by toJson, so another format would leave
// saved entries that no lookup finds.
QString skKey(const PublicKey32& dh, long long n)
{
    return b64(ByteView(dh)) + QLatin1Char('|') + QString::number(n);
}

Secret<32> secretOf(const QByteArray& bytes, const char* failure)
{
    if (bytes.size() != 32)
        throw CryptoFormatError(failure);
    return Secret<32>(std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 32));
}

// A wrong nonce or tag size gives the same error as a failed tag. The sizes must be tested before
// the fixed-size span is made over the nonce. Ciphertext and tag are joined in the order in which
// encryptNow split them.
QByteArray openWith(const Secret<32>& messageKey, const RatchetMessage& message)
{
    if (message.n.size() != static_cast<qsizetype>(kGcmNonceSize)
        || message.mac.size() != static_cast<qsizetype>(kGcmTagSize))
        throw CryptoAuthError("message authentication failed");
    const Secret<32> key = RatchetKdf::messageAeadKey(messageKey);
    const QByteArray sealed = message.ct + message.mac;
    auto plain = aes256GcmOpen(key.bytes(),
        std::span<const std::uint8_t, kGcmNonceSize>(
            reinterpret_cast<const std::uint8_t*>(message.n.constData()), kGcmNonceSize),
        bytesOf(sealed), bytesOf(message.h.aad()));
    if (!plain)
        throw CryptoAuthError("message authentication failed");
    return std::move(*plain);
}

} // namespace

// Both sides build this text on their own, so a change in field order, separator or number format
// makes messages fail to open. With pn 3 and n 7 it reads as the base64 key, then |3|7, then the
// KEM fields that are present. The bar is not a base64 character, so neighbouring fields cannot
// run together.
QByteArray RatchetHeader::aad() const
{
    QString text = b64(ByteView(dh)) + QLatin1Char('|') + QString::number(pn) + QLatin1Char('|') + QString::number(n);
    if (pqk)
        text += QLatin1Char('|') + b64(*pqk);
    if (pqct)
        text += QLatin1Char('|') + b64(*pqct);
    return text.toUtf8();
}

Json RatchetHeader::toJson() const
{
    Json j = Json::object();
    j["dh"] = b64(ByteView(dh));
    j["pn"] = pn;
    j["n"] = n;
    if (pqk)
        j["pqk"] = b64(*pqk);
    if (pqct)
        j["pqct"] = b64(*pqct);
    return j;
}

RatchetHeader RatchetHeader::fromJson(const Json& json)
{
    RatchetHeader h;
    h.dh = key32(requiredBytes(json, "dh", kHeaderMalformed), kHeaderMalformed);
    h.pn = requiredInt(json, "pn", kHeaderMalformed);
    h.n = requiredInt(json, "n", kHeaderMalformed);
    // The KEM fields may be missing at this point; dhRatchet decides whether that is acceptable
    // and checks their sizes against the KEM in use.
    h.pqk = optionalBytes(json, "pqk", kHeaderMalformed);
    h.pqct = optionalBytes(json, "pqct", kHeaderMalformed);
    return h;
}

Json RatchetMessage::toJson() const
{
    Json j = Json::object();
    j["h"] = h.toJson();
    j["n"] = b64(n);
    j["ct"] = b64(ct);
    j["mac"] = b64(mac);
    return j;
}

RatchetMessage RatchetMessage::fromJson(const Json& json)
{
    RatchetMessage m;
    m.h = RatchetHeader::fromJson(requiredObject(json, "h", kMessageMalformed));
    m.n = requiredBytes(json, "n", kMessageMalformed);
    m.ct = requiredBytes(json, "ct", kMessageMalformed);
    m.mac = requiredBytes(json, "mac", kMessageMalformed);
    return m;
}

// --- skipped keys ---------------------------------------------------------

DoubleRatchet::SkippedKeys DoubleRatchet::SkippedKeys::clone() const
{
    SkippedKeys copy;
    // Putting the entries in list order keeps their age order, which pruneTo depends on, and gives
    // the copy an index into its own list.
    for (const auto& [key, mk] : m_entries)
        copy.put(key, mk.clone());
    return copy;
}

// The pointer leads into the stored entry, so it must not be used after that entry is removed or
// pruned.
const Secret<32>* DoubleRatchet::SkippedKeys::find(const QString& key) const
{
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? nullptr : &(*it)->second;
}

void DoubleRatchet::SkippedKeys::put(const QString& key, Secret<32> messageKey)
{
    // A key that is already present gets the new value in place and keeps its position in the age
    // order, so the list holds no duplicates.
    if (const auto it = m_index.find(key); it != m_index.end()) {
        (*it)->second = std::move(messageKey);
        return;
    }
    m_entries.emplace_back(key, std::move(messageKey));
    // The index holds iterators into the list, which works only as long as adding or removing
    // other entries leaves them valid.
    m_index.insert(key, std::prev(m_entries.end()));
}

void DoubleRatchet::SkippedKeys::remove(const QString& key)
{
    if (const auto it = m_index.find(key); it != m_index.end()) {
        // The list entry is reached through the index entry, so it has to be erased first.
        m_entries.erase(*it);
        m_index.erase(it);
    }
}

// Entries are appended at the back, so the front is the oldest: with a limit of 2, entries a, b, c
// lose a.
void DoubleRatchet::SkippedKeys::pruneTo(std::size_t limit)
{
    while (m_entries.size() > limit) {
        // The index entry goes first because its key is read from the list entry that is about to
        // be popped.
        m_index.remove(m_entries.front().first);
        m_entries.pop_front();
    }
}

// --- construction ---------------------------------------------------------

std::shared_ptr<const PqKeyPair> DoubleRatchet::generatePq() const
{
    QByteArray seed = randomBytes(64);
    // The seed is enough to make the secret key again, so it is wiped whether or not key
    // generation succeeds.
    try {
        auto pair = std::make_shared<const PqKeyPair>(m_kem->keygenFromSeed(seed));
        wipe(seed);
        return pair;
    } catch (...) {
        wipe(seed);
        throw;
    }
}

QCoro::Task<DoubleRatchet> DoubleRatchet::initSender(
    Secret<32> sessionSecret, PublicKey32 peerSignedPreKey, const PqKem* kem)
{
    DoubleRatchet r;
    r.m_kem = kem;
    r.m_own = std::make_shared<const X25519KeyPair>(X25519KeyPair::generate());
    // The receiver repeats this step in dhRatchet with its pre-key's private half and the public
    // key from the header, which turns this sending chain into its receiving chain. No KEM secret
    // exists yet, so none is mixed in.
    auto [rk, cks]
        = RatchetKdf::rootStep(sessionSecret, r.m_own->sharedSecret(peerSignedPreKey), std::nullopt, kem != nullptr);
    r.m_rk = std::move(rk);
    r.m_cks = std::move(cks);
    if (kem)
        r.m_ownPq = r.generatePq();
    // The peer key is set but there is no receiving chain yet; the first reply carries a new
    // ratchet key, and that makes decryptInto create one.
    r.m_dhr = peerSignedPreKey;
    co_return r;
}

// The session secret serves as the root key as it is. With no chains and no peer key, this side
// cannot encrypt until it has decrypted a first message, whose header sets off dhRatchet.
DoubleRatchet DoubleRatchet::initReceiver(Secret<32> sessionSecret, X25519KeyPair ownSignedPreKey, const PqKem* kem)
{
    DoubleRatchet r;
    r.m_own = std::make_shared<const X25519KeyPair>(std::move(ownSignedPreKey));
    r.m_rk = std::move(sessionSecret);
    r.m_kem = kem;
    return r;
}

DoubleRatchet DoubleRatchet::clone() const
{
    // Key material is only ever replaced, never changed in place, so the
    // key pairs can be shared with the copy.
    DoubleRatchet copy;
    copy.m_own = m_own;
    copy.m_dhr = m_dhr;
    copy.m_rk = m_rk.clone();
    if (m_cks)
        copy.m_cks = m_cks->clone();
    if (m_ckr)
        copy.m_ckr = m_ckr->clone();
    copy.m_ns = m_ns;
    copy.m_nr = m_nr;
    copy.m_pn = m_pn;
    copy.m_skipped = m_skipped.clone();
    copy.m_kem = m_kem;
    copy.m_ownPq = m_ownPq;
    copy.m_pqr = m_pqr;
    copy.m_pqct = m_pqct;
    return copy;
}

// Takes over the fields that decryptInto can change. The KEM pointer and the lock stay as they
// are, since decrypting replaces neither. A new state field has to be added both here and in
// clone(), or decrypting would lose it.
void DoubleRatchet::adopt(DoubleRatchet&& copy)
{
    m_own = std::move(copy.m_own);
    m_dhr = copy.m_dhr;
    m_rk = std::move(copy.m_rk);
    m_cks = std::move(copy.m_cks);
    m_ckr = std::move(copy.m_ckr);
    m_ns = copy.m_ns;
    m_nr = copy.m_nr;
    m_pn = copy.m_pn;
    m_skipped = std::move(copy.m_skipped);
    m_ownPq = std::move(copy.m_ownPq);
    m_pqr = std::move(copy.m_pqr);
    m_pqct = std::move(copy.m_pqct);
}

// --- encryption -----------------------------------------------------------

QCoro::Task<RatchetMessage> DoubleRatchet::encrypt(QByteArray plaintext)
{
    const auto lock = m_lock;
    // Without the lock, two overlapping calls could start from the same chain key, and two
    // messages would then share a counter and a message key.
    const auto guard = co_await lock->acquire();
    co_return encryptNow(plaintext);
}

RatchetMessage DoubleRatchet::encryptNow(const QByteArray& plaintext)
{
    // This is the state of a receiver that has not yet decrypted anything.
    if (!m_cks)
        throw SessionError("no sending chain");
    auto [messageKey, next] = RatchetKdf::chainStep(*m_cks);

    RatchetMessage m;
    // The header must be complete before aad() is taken for sealing, because the receiver computes
    // its own from the header it gets.
    m.h.dh = m_own->publicKey();
    m.h.pn = m_pn;
    m.h.n = m_ns;
    if (m_ownPq)
        m.h.pqk = m_ownPq->publicKey();
    // The ciphertext is repeated in the headers of the whole sending chain, so the peer can make
    // its ratchet step from whichever message arrives first.
    if (m_kem && m_pqct)
        m.h.pqct = *m_pqct;

    const Secret<32> key = RatchetKdf::messageAeadKey(messageKey);
    m.n = randomBytes(kGcmNonceSize);
    const QByteArray sealed = aes256GcmSeal(key.bytes(),
        std::span<const std::uint8_t, kGcmNonceSize>(
            reinterpret_cast<const std::uint8_t*>(m.n.constData()), kGcmNonceSize),
        bytesOf(plaintext), bytesOf(m.h.aad()));
    m.ct = sealed.left(sealed.size() - static_cast<qsizetype>(kGcmTagSize));
    m.mac = sealed.right(static_cast<qsizetype>(kGcmTagSize));

    // The chain moves on only once the message exists.
    m_cks = std::move(next);
    ++m_ns;
    return m;
}

// --- decryption -----------------------------------------------------------

QCoro::Task<QByteArray> DoubleRatchet::decrypt(RatchetMessage message)
{
    const auto lock = m_lock;
    const auto guard = co_await lock->acquire();
    // If decryptInto throws, just the copy has changed, so a forged or damaged message neither
    // advances the live chains nor uses up a kept key.
    DoubleRatchet copy = clone();
    QByteArray plaintext = copy.decryptInto(message);
    adopt(std::move(copy));
    co_return plaintext;
}

QByteArray DoubleRatchet::decryptInto(const RatchetMessage& message)
{
    const RatchetHeader& h = message.h;
    const QString key = skKey(h.dh, h.n);
    // Kept keys come first because a late message from an earlier chain names an old ratchet key,
    // which the code below would take for a new one.
    if (const Secret<32>* stored = m_skipped.find(key)) {
        QByteArray plaintext = openWith(*stored, message);
        m_skipped.remove(key);
        return plaintext;
    }
    // A counter this chain has passed without keeping its key: the key is
    // gone for good.
    if (m_dhr && *m_dhr == h.dh && h.n < m_nr)
        throw SessionError(kMessageKeyGone);
    if (!m_dhr || *m_dhr != h.dh) {
        // The rest of the old chain has to be stored before dhRatchet replaces that chain and
        // resets the counter. With m_nr at 3 and h.pn at 5, keys 3 and 4 are kept under the old
        // ratchet key.
        skipMessageKeys(h.pn);
        dhRatchet(h);
    }
    // With m_nr at 2 and h.n at 4, keys 2 and 3 are kept, the step below yields key 4, and m_nr
    // ends at 5.
    skipMessageKeys(h.n);
    // Reached without a chain when an initiator gets a header that names the pre-key it started
    // from, since no ratchet step happens then.
    if (!m_ckr)
        throw SessionError("no receiving chain");
    auto [messageKey, next] = RatchetKdf::chainStep(*m_ckr);
    m_ckr = std::move(next);
    ++m_nr;
    return openWith(messageKey, message);
}

void DoubleRatchet::skipMessageKeys(long long until)
{
    if (!m_ckr)
        return;
    // Tested before any key is derived, so a huge counter in a header costs no work. The limit
    // applies to each call, and one message can lead to two: one for pn and one for n.
    if (m_nr + kMaxSkipPerStep < until)
        throw SessionError("too many skipped messages");
    while (m_nr < until) {
        auto [messageKey, next] = RatchetKdf::chainStep(*m_ckr);
        m_ckr = std::move(next);
        m_skipped.put(skKey(*m_dhr, m_nr), std::move(messageKey));
        ++m_nr;
    }
    // The per-step limit does not bound the total over many steps, so the oldest keys are dropped
    // here once there are too many.
    m_skipped.pruneTo(kMaxSkippedKeys);
}

void DoubleRatchet::dhRatchet(const RatchetHeader& h)
{
    std::optional<QByteArray> incoming;
    // A session that uses a KEM does not fall back to X25519 alone: a header without a KEM key of
    // the right size ends the step.
    if (m_kem) {
        const PqParams& p = m_kem->params();
        if (!h.pqk || h.pqk->size() != p.publicKeySize)
            throw SessionError("pq_downgrade: header without a KEM key");
        if (h.pqct) {
            if (h.pqct->size() != p.ciphertextSize)
                throw SessionError("pq_ct_size: ", h.pqct->size());
            if (!m_ownPq)
                throw SessionError("pq_downgrade: ciphertext without a key");
            // Uses the KEM key pair that earlier headers offered, so it has to run before
            // generatePq replaces that pair below.
            incoming = m_kem->decaps(*h.pqct, m_ownPq->secretKey());
        } else if (m_pqr) {
            // m_pqr is set by this side's first ratchet step. Before that a missing ciphertext is
            // accepted, because an initiator's first messages are sent before it has a KEM key to
            // encapsulate to.
            throw SessionError("pq_downgrade: ratchet step without a ciphertext");
        }
    }

    // The old count must be saved before the reset: after 5 messages sent, pn becomes 5 and tells
    // the peer how far to keep keys of the old chain.
    m_pn = m_ns;
    m_ns = 0;
    m_nr = 0;
    m_dhr = h.dh;
    // Pairs the current own key with the peer's new one, matching the step the peer made for its
    // sending chain. It must come before m_own is replaced.
    auto [rk1, ckr] = RatchetKdf::rootStep(m_rk, m_own->sharedSecret(*m_dhr), incoming, m_kem != nullptr);
    m_rk = std::move(rk1);
    m_ckr = std::move(ckr);
    // The KEM secret is held in a QByteArray, which does not clear itself as Secret does.
    if (incoming)
        wipe(*incoming);

    m_own = std::make_shared<const X25519KeyPair>(X25519KeyPair::generate());
    std::optional<QByteArray> outgoing;
    if (m_kem) {
        m_pqr = h.pqk;
        m_ownPq = generatePq();
        // The secret goes into the second root step and the ciphertext into the coming headers,
        // from which the peer recovers the same secret with the KEM key it offered.
        PqEncapsulation enc = m_kem->encaps(*m_pqr);
        m_pqct = enc.ciphertext();
        outgoing = enc.sharedSecret();
    }
    // Starts from the root key that the first step left and uses the fresh own key, so the sending
    // chain differs from the receiving one.
    auto [rk2, cks] = RatchetKdf::rootStep(m_rk, m_own->sharedSecret(*m_dhr), outgoing, m_kem != nullptr);
    m_rk = std::move(rk2);
    m_cks = std::move(cks);
    if (outgoing)
        wipe(*outgoing);
}

// --- stored form ----------------------------------------------------------

Json DoubleRatchet::toJson() const
{
    auto optKey = [](const std::optional<Secret<32>>& k) -> Json { return k ? Json(b64(k->bytes())) : Json(nullptr); };
    // The result holds private keys, chain keys and kept message keys as plain base64, so it is as
    // sensitive as the secrets themselves.
    Json j = Json::object();
    j["dhs_priv"] = b64(m_own->privateKey().bytes());
    j["dhs_pub"] = b64(ByteView(m_own->publicKey()));
    j["dhr"] = m_dhr ? Json(b64(ByteView(*m_dhr))) : Json(nullptr);
    j["rk"] = b64(m_rk.bytes());
    j["cks"] = optKey(m_cks);
    j["ckr"] = optKey(m_ckr);
    j["ns"] = m_ns;
    j["nr"] = m_nr;
    j["pn"] = m_pn;
    Json skipped = Json::array();
    // Written oldest first; fromJson puts the entries back in the same order, so pruning still
    // drops the oldest after a reload.
    for (const auto& [key, mk] : m_skipped.entries())
        skipped.push_back(Json { { "k", key }, { "mk", b64(mk.bytes()) } });
    j["skipped"] = std::move(skipped);
    if (m_kem)
        j["pq"] = m_kem->params().parameterSet;
    if (m_ownPq) {
        j["pqs_pub"] = b64(m_ownPq->publicKey());
        j["pqs_sec"] = b64(m_ownPq->secretKey());
    }
    if (m_pqr)
        j["pqr"] = b64(*m_pqr);
    if (m_pqct)
        j["pqct"] = b64(*m_pqct);
    return j;
}

DoubleRatchet DoubleRatchet::fromJson(const Json& json, const KemLookup& kems)
{
    DoubleRatchet r;
    if (!json.is_object())
        throw CryptoFormatError(kStateMalformed);
    const auto skipped = json.find("skipped");
    if (skipped == json.end() || !skipped->is_array())
        throw CryptoFormatError(kStateMalformed);
    for (const Json& entry : *skipped) {
        if (!entry.is_object())
            throw CryptoFormatError(kStateMalformed);
        const auto k = entry.find("k");
        if (k == entry.end() || !k->is_string())
            throw CryptoFormatError(kStateMalformed);
        r.m_skipped.put(QString::fromStdString(k->get_ref<const std::string&>()),
            secretOf(requiredBytes(entry, "mk", kStateMalformed), kStateMalformed));
    }
    if (const auto pq = optionalInt(json, "pq", kStateMalformed)) {
        // Loading stops when the KEM cannot be found, because a null pointer here would make
        // dhRatchet pass over its KEM checks.
        r.m_kem = kems ? kems(*pq) : nullptr;
        if (!r.m_kem)
            throw SessionError("pq_unavailable: stored session needs ML-KEM-", *pq);
    }
    Secret<32> priv = secretOf(requiredBytes(json, "dhs_priv", kStateMalformed), kStateMalformed);
    const PublicKey32 storedPub = key32(requiredBytes(json, "dhs_pub", kStateMalformed), kStateMalformed);
    r.m_own = std::make_shared<const X25519KeyPair>(X25519KeyPair::fromPrivate(std::move(priv)));
    // Headers carry the public half, so a pair that does not match would
    // send under a key whose answers this ratchet cannot read.
    if (r.m_own->publicKey() != storedPub)
        throw SessionError("stored ratchet key pair does not match");
    r.m_rk = secretOf(requiredBytes(json, "rk", kStateMalformed), kStateMalformed);
    if (auto dhr = optionalBytes(json, "dhr", kStateMalformed))
        r.m_dhr = key32(*dhr, kStateMalformed);
    if (auto cks = optionalBytes(json, "cks", kStateMalformed))
        r.m_cks = secretOf(*cks, kStateMalformed);
    if (auto ckr = optionalBytes(json, "ckr", kStateMalformed))
        r.m_ckr = secretOf(*ckr, kStateMalformed);
    r.m_ns = requiredInt(json, "ns", kStateMalformed);
    r.m_nr = requiredInt(json, "nr", kStateMalformed);
    r.m_pn = requiredInt(json, "pn", kStateMalformed);
    auto pqsPub = optionalBytes(json, "pqs_pub", kStateMalformed);
    auto pqsSec = optionalBytes(json, "pqs_sec", kStateMalformed);
    // The pair is rebuilt only from both halves, which toJson writes together.
    if (pqsPub && pqsSec)
        r.m_ownPq = std::make_shared<const PqKeyPair>(std::move(*pqsPub), std::move(*pqsSec));
    r.m_pqr = optionalBytes(json, "pqr", kStateMalformed);
    r.m_pqct = optionalBytes(json, "pqct", kStateMalformed);
    return r;
}

} // namespace velkani
