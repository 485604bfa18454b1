/*
 * Derives a binding key by X25519 and HKDF, tags a commitment with it, and pulls the franking
 * parts out of a payload. The abuse key id enters twice, as the salt in bindKey and inside the
 * message in bindTag, so another id changes both the key and the tag.
 */
#include "app/crypto/session/franking.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/digest.h"

namespace velkani {
namespace {

constexpr char kLabel[] = "velkani/frank/v2";

} // namespace

QCoro::Task<Secret<32>> Frank::bindKey(const X25519KeyPair& identity, QByteArray abusePublicKey, QString abuseKeyId)
{
    if (abusePublicKey.size() != 32)
        throw CryptoArgumentError("abuse key must be 32 bytes");
    PublicKey32 peer;
    std::copy(abusePublicKey.begin(), abusePublicKey.end(), reinterpret_cast<char*>(peer.data()));
    const Secret<32> shared = identity.sharedSecret(peer);
    const QByteArray salt = utf8(abuseKeyId);
    Secret<32> key;
    // The label is used without its terminating NUL: sizeof counts 17 bytes, the info is 16.
    hkdfSha256(shared.bytes(), bytesOf(salt),
        ByteView(reinterpret_cast<const std::uint8_t*>(kLabel), sizeof(kLabel) - 1), key.mutableBytes());
    co_return key;
}

QCoro::Task<QByteArray> Frank::bindTag(
    Secret<32> bindKey, QString abuseKeyId, QString sender, QString recipient, QByteArray commitment)
{
    // The commitment is appended after the UTF-8 conversion, so its raw bytes stay as they are.
    const QByteArray message = utf8(QString::fromLatin1(kLabel) + QLatin1Char('|') + abuseKeyId + QLatin1Char('|')
                                   + sender + QLatin1Char('|') + recipient + QLatin1Char('|'))
        + commitment;
    const auto tag = hmacSha256(bindKey.bytes(), bytesOf(message));
    co_return toByteArray(ByteView(tag));
}

std::optional<Json> Frank::material(const Json& payload)
{
    if (!payload.is_object())
        return std::nullopt;
    const auto fr = payload.find("fr");
    if (fr == payload.end() || !fr->is_object())
        return std::nullopt;
    // All four are required: a payload stamped with only "k" and "t" gives none.
    for (const char* key : { "k", "t", "b", "s" }) {
        const auto it = fr->find(key);
        if (it == fr->end() || !it->is_string())
            return std::nullopt;
    }
    Json copy = payload;
    copy.erase("v");
    copy.erase("fr");
    Json out = Json::object();
    // dump() throws on a string that is not valid UTF-8.
    try {
        out["p"] = copy.dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    // The loop above proved these keys present, which operator[] on a const object requires.
    for (const char* key : { "k", "t", "b", "s" })
        out[key] = (*fr)[key];
    return out;
}

} // namespace velkani
