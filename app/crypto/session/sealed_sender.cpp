/*
 * Seals a sender id and content to one recipient and opens such boxes again. Sealing makes a fresh
 * ephemeral key and a KEM ciphertext, derives one key from both secrets, encrypts the packed
 * plaintext and joins the parts into prefixed base64. Opening cuts the body at the same fixed
 * offsets, derives the key with its own account id and reads the plaintext for the version named
 * by the prefix. Both directions share the label, key and layout helpers, so a change to one of
 * these affects both.
 */
#include "app/crypto/session/sealed_sender.h"

#include "app/crypto/pq/pq_kem.h"
#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/primitives/strict_utf8.h"
#include "app/crypto/session/wire_pack.h"
#include "app/util/json_parse.h"

namespace velkani {
namespace {

constexpr qsizetype kEphemeralSize = 32;
constexpr qsizetype kKemCtSize = 1568;
// The nonce starts at offset 32 + 1568 = 1600 and the ciphertext follows it. The smallest body is
// this header plus a bare tag; open() refuses shorter ones before cutting, so its slices are
// complete.
constexpr qsizetype kBodyHeader = kEphemeralSize + kKemCtSize + static_cast<qsizetype>(kGcmNonceSize);
constexpr qsizetype kMinBody = kBodyHeader + static_cast<qsizetype>(kGcmTagSize);
// Five LEB128 bytes hold every sender length that can occur.
constexpr int kMaxLengthBytes = 5;

QByteArray labelOf(bool version2)
{
    return version2 ? QByteArrayLiteral("velkani/sealed/v2") : QByteArrayLiteral("velkani/sealed/v1");
}

// Both shared secrets in, bound to label, recipient, ephemeral key and KEM
// ciphertext, so no part of a body can be moved to another context.
Secret<32> sealKey(const Secret<32>& dh, const QByteArray& kemSecret, const QByteArray& label, const QString& recipient,
    const QByteArray& ephemeral, const QByteArray& kemCt)
{
    QByteArray ikm = toByteArray(dh.bytes()) + kemSecret;
    // The label, ephemeral key and KEM ciphertext have fixed lengths, so the recipient id between
    // them needs no length prefix to stay unambiguous.
    const QByteArray info = label + utf8(recipient) + ephemeral + kemCt;
    Secret<32> key;
    hkdfSha256(bytesOf(ikm), {}, bytesOf(info), key.mutableBytes());
    wipe(ikm);
    return key;
}

// The result is a view, not a copy: the array must hold at least kGcmNonceSize bytes and outlive
// the span.
std::span<const std::uint8_t, kGcmNonceSize> nonceOf(const QByteArray& bytes)
{
    return std::span<const std::uint8_t, kGcmNonceSize>(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), kGcmNonceSize);
}

// Version 2 is a byte 2, the sender's UTF-8 length in LEB128, the sender, then the packed content
// up to the end. A 200-byte sender is written as C8 01: the low seven bits 0x48 with the
// continuation bit, then 200 >> 7 = 1.
QByteArray plaintextOf(bool version2, const QString& sender, const QString& content)
{
    if (!version2)
        return QByteArray::fromStdString(Json { { "f", sender }, { "c", content } }.dump());
    const QByteArray from = utf8(sender);
    QByteArray out(1, char(2));
    auto length = static_cast<std::uint64_t>(from.size());
    while (length >= 0x80) {
        out.append(static_cast<char>((length & 0x7F) | 0x80));
        length >>= 7;
    }
    out.append(static_cast<char>(length));
    return out + from + WirePack::pack(content);
}

// Reverses the version 2 layout of plaintextOf(). For C8 01 the loop adds 0x48 = 72 and 1 << 7 =
// 128, which gives 200 again.
std::optional<SealedOpened> readVersion2(const QByteArray& plain)
{
    if (plain.isEmpty() || plain[0] != 2)
        return std::nullopt;
    std::uint64_t length = 0;
    qsizetype pos = 1;
    for (int i = 0;; ++i) {
        // Gives up after five bytes that all ask for another one, or when the input ends inside
        // the length. The largest shift is therefore 28, far within 64 bits.
        if (i == kMaxLengthBytes || pos >= plain.size())
            return std::nullopt;
        const auto b = static_cast<std::uint8_t>(plain[pos++]);
        length |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (b < 0x80)
            break;
    }
    // Compared as unsigned and before the cast, because mid() would quietly shorten an oversized
    // length to the bytes that are left.
    if (length > static_cast<std::uint64_t>(plain.size() - pos))
        return std::nullopt;
    const auto from = decodeStrictUtf8(bytesOf(plain.mid(pos, static_cast<qsizetype>(length))));
    if (!from)
        return std::nullopt;
    QString inner = WirePack::unpack(plain.mid(pos + static_cast<qsizetype>(length)));
    return SealedOpened { *from, std::move(inner) };
}

// Both members must be texts; further members are ignored. Empty values pass here and are refused
// in readPlaintext().
std::optional<SealedOpened> readVersion1(const QByteArray& plain)
{
    if (!isStrictUtf8(bytesOf(plain)))
        return std::nullopt;
    const Json json = parseJson(plain);
    if (!json.is_object())
        return std::nullopt;
    const auto f = json.find("f");
    const auto c = json.find("c");
    if (f == json.end() || c == json.end() || !f->is_string() || !c->is_string())
        return std::nullopt;
    return SealedOpened { QString::fromStdString(f->get_ref<const std::string&>()),
        QString::fromStdString(c->get_ref<const std::string&>()) };
}

} // namespace

Json PeerSealInfo::toJson() const
{
    Json j = Json::object();
    j["ik"] = ik;
    // Left out rather than written as null, which fromJson() reads back as no key.
    if (ek)
        j["ek"] = *ek;
    Json list = Json::array();
    for (const QString& cap : caps)
        list.push_back(cap);
    j["caps"] = std::move(list);
    return j;
}

// Only "ik" decides whether there is a result. An unusable "ek" or "caps" is dropped, which leaves
// a peer known but makes canSeal() false. The base64 and the key sizes are not checked here.
std::optional<PeerSealInfo> PeerSealInfo::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto ik = json.find("ik");
    if (ik == json.end() || !ik->is_string() || ik->get_ref<const std::string&>().empty())
        return std::nullopt;
    PeerSealInfo info;
    info.ik = QString::fromStdString(ik->get_ref<const std::string&>());
    if (const auto ek = json.find("ek");
        ek != json.end() && ek->is_string() && !ek->get_ref<const std::string&>().empty())
        info.ek = QString::fromStdString(ek->get_ref<const std::string&>());
    if (const auto caps = json.find("caps"); caps != json.end() && caps->is_array()) {
        // An entry that is not a text is kept as its JSON form, so the number 5 becomes "5" and
        // the list keeps its length.
        for (const Json& cap : *caps)
            info.caps.append(cap.is_string() ? QString::fromStdString(cap.get_ref<const std::string&>())
                                             : QString::fromStdString(cap.dump()));
    }
    return info;
}

QCoro::Task<QString> SealedSender::seal(QString sender, QString content, QByteArray recipientIdentityKey,
    QByteArray recipientPqEk, QString recipientId, bool version2)
{
    // The size must be checked before the copy below, which writes every input byte into a fixed
    // 32-byte array. As this is a coroutine, the error reaches the caller through the task.
    if (recipientIdentityKey.size() != 32)
        throw CryptoArgumentError("identity key");
    if (recipientPqEk.size() != kPqParams1024.publicKeySize)
        throw CryptoArgumentError("pq ek");
    PublicKey32 recipient;
    std::copy(recipientIdentityKey.begin(), recipientIdentityKey.end(), reinterpret_cast<char*>(recipient.data()));

    // A new ephemeral key and a new encapsulation for each call give every box its own key.
    const X25519KeyPair ephemeral = X25519KeyPair::generate();
    const Secret<32> dh = ephemeral.sharedSecret(recipient);
    PqEncapsulation enc = MlKemNativeKem::mlKem1024().encaps(recipientPqEk);
    const QByteArray epk = toByteArray(ByteView(ephemeral.publicKey()));
    const QByteArray label = labelOf(version2);
    const Secret<32> key = sealKey(dh, enc.sharedSecret(), label, recipientId, epk, enc.ciphertext());
    const QByteArray nonce = randomBytes(kGcmNonceSize);
    // The label and recipient id are authenticated as associated data too, besides being part of
    // the key derivation, so open() must pass the same bytes.
    const QByteArray sealed = aes256GcmSeal(key.bytes(), nonceOf(nonce),
        bytesOf(plaintextOf(version2, sender, content)), bytesOf(label + utf8(recipientId)));
    const QByteArray body = epk + enc.ciphertext() + nonce + sealed;
    co_return (version2 ? QStringLiteral("ss2.") : QStringLiteral("ss1.")) + base64(bytesOf(body));
}

// Nothing is awaited inside and QCoro tasks start at once, so the identity reference is no longer
// used when the call returns.
QCoro::Task<std::optional<SealedOpened>> SealedSender::open(
    const X25519KeyPair& identity, QByteArray pqDecapsulationKey, QString ownAccountId, QString text)
{
    try {
        if (!isSealed(text))
            co_return std::nullopt;
        // The preview part has to go before decoding, as "~" is not a base64 character and marks
        // the end of the box.
        const QString stripped = stripPv(text);
        const bool version2 = stripped.startsWith(QStringLiteral("ss2."));
        const auto body = fromBase64(QStringView(stripped).mid(4));
        if (!body || body->size() < kMinBody)
            co_return std::nullopt;
        const QByteArray epk = body->left(kEphemeralSize);
        const QByteArray kemCt = body->mid(kEphemeralSize, kKemCtSize);
        const QByteArray nonce = body->mid(kEphemeralSize + kKemCtSize, static_cast<qsizetype>(kGcmNonceSize));
        PublicKey32 peer;
        std::copy(epk.begin(), epk.end(), reinterpret_cast<char*>(peer.data()));
        const Secret<32> dh = identity.sharedSecret(peer);
        // ML-KEM answers a ciphertext that does not match the key with an unrelated secret instead
        // of an error, so a wrong key or altered ciphertext shows up only when the AES-GCM tag
        // fails below.
        QByteArray kemSecret = MlKemNativeKem::mlKem1024().decaps(kemCt, pqDecapsulationKey);
        const QByteArray label = labelOf(version2);
        const Secret<32> key = sealKey(dh, kemSecret, label, ownAccountId, epk, kemCt);
        wipe(kemSecret);
        // The label comes from the received prefix, so changing "ss1." to "ss2." changes both the
        // key and the associated data, and the box does not open.
        const auto plain = aes256GcmOpen(
            key.bytes(), nonceOf(nonce), bytesOf(body->mid(kBodyHeader)), bytesOf(label + utf8(ownAccountId)));
        if (!plain)
            co_return std::nullopt;
        co_return readPlaintext(version2, *plain);
    } catch (...) {
        co_return std::nullopt;
    }
}

bool SealedSender::isSealed(const QString& text)
{
    return text.startsWith(QStringLiteral("ss1.")) || text.startsWith(QStringLiteral("ss2."));
}

// For example "ss2.QUJD~x" gives "ss2.QUJD"; text without "~" comes back unchanged.
QString SealedSender::stripPv(const QString& text)
{
    const qsizetype cut = text.indexOf(QLatin1Char('~'));
    return cut < 0 ? text : text.left(cut);
}

std::optional<SealedOpened> SealedSender::readPlaintext(bool version2, const QByteArray& plaintext) noexcept
{
    try {
        auto opened = version2 ? readVersion2(plaintext) : readVersion1(plaintext);
        // This is where the promise that both fields of SealedOpened are non-empty is kept, for
        // both versions.
        if (!opened || opened->from.isEmpty() || opened->inner.isEmpty())
            return std::nullopt;
        return opened;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace velkani
