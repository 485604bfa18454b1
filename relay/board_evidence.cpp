/*
 * Derives one binding key per sender and recipient pair, then checks any number of evidence items
 * against it. The constructor does the costly key agreement and HKDF once; verifies needs only
 * HMACs after that. Failures in the helpers come back as empty or none, and an empty binding key
 * makes every later check false, so callers have no error to handle. The board's key is held by
 * reference and must outlive the object.
 */
#include "relay/board_evidence.h"

#include "relay/board_routes.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

namespace velkani::relay {
namespace {

constexpr qsizetype kKeyBytes = 32;
// Used twice, as the HKDF info and as the first field of the bound text; changing it invalidates
// every existing tag.
constexpr char kLabel[] = "velkani/frank/v2";

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// X25519 between the board's private key and the sender's public key; empty on any failure.
QByteArray sharedSecret(const QByteArray& privateKey, const QByteArray& publicKey)
{
    // OpenSSL returns null for a raw key of the wrong length, which the check below turns into an
    // empty result.
    PKey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), size_t(privateKey.size())),
        EVP_PKEY_free);
    PKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(publicKey), size_t(publicKey.size())),
        EVP_PKEY_free);
    if (!own || !peer)
        return {};
    PKeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr), EVP_PKEY_CTX_free);
    QByteArray out(kKeyBytes, '\0');
    // Holds the buffer size going in and the written size coming out, hence the comparison after
    // the derivation.
    size_t length = size_t(kKeyBytes);
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1
        || length != size_t(kKeyBytes))
        return {};
    return out;
}

// HKDF-SHA-256 of the shared secret, the key id as salt; empty on any failure.
QByteArray bindKeyFrom(const QByteArray& shared, const QByteArray& salt)
{
    PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    QByteArray out(kKeyBytes, '\0');
    size_t length = size_t(kKeyBytes);
    // The init must come first, since the setters act on a started derivation. The label's length
    // leaves out its closing zero: 16 bytes of the array's 17.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1
        || EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytes(salt), int(salt.size())) != 1
        || EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(shared), int(shared.size())) != 1
        || EVP_PKEY_CTX_add1_hkdf_info(
               ctx.get(), reinterpret_cast<const unsigned char*>(kLabel), int(sizeof(kLabel) - 1))
            != 1
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1
        || length != size_t(kKeyBytes))
        return {};
    return out;
}

QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    // Qt takes the message before the key, the reverse of this helper's order.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// Constant-time equality; different lengths are unequal.
bool same(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Collects differing bits over the full length instead of stopping at the first mismatch, so
    // the time does not tell where it is.
    char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = char(diff | (a[i] ^ b[i]));
    return diff == 0;
}

// The member as text; none when missing or not text.
std::optional<QByteArray> textOf(const Json& item, const char* key)
{
    const auto it = item.find(key);
    if (it == item.end() || !it->is_string())
        return std::nullopt;
    return QByteArray::fromStdString(it->get<std::string>());
}

std::optional<QByteArray> base64Of(const Json& item, const char* key)
{
    const std::optional<QByteArray> text = textOf(item, key);
    if (!text)
        return std::nullopt;
    // Without the abort flag Qt skips illegal characters, and many different texts would decode to
    // the same bytes.
    const auto decoded = QByteArray::fromBase64Encoding(*text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

BoardEvidence::BoardEvidence(const BoardAbuseKey& key, QByteArray senderIdentity, QString sender, QString recipient)
    : m_key(key), m_sender(std::move(sender)), m_recipient(std::move(recipient))
{
    // Returning early leaves m_bindKey empty, so nothing verifies for this sender.
    if (senderIdentity.size() != kKeyBytes)
        return;
    const QByteArray shared = sharedSecret(key.privateKey, senderIdentity);
    if (!shared.isEmpty())
        m_bindKey = bindKeyFrom(shared, key.kid.toUtf8());
}

bool BoardEvidence::verifies(const Json& item) const
{
    if (m_bindKey.isEmpty() || !item.is_object())
        return false;
    const std::optional<QByteArray> payload = textOf(item, "p");
    const std::optional<QByteArray> kid = textOf(item, "b");
    const std::optional<QByteArray> franking = base64Of(item, "k");
    const std::optional<QByteArray> commitment = base64Of(item, "t");
    const std::optional<QByteArray> tag = base64Of(item, "s");
    // Only the franking key's length needs a check here; a commitment or tag of the wrong length
    // fails against a 32-byte HMAC in same().
    if (!payload || !kid || !franking || !commitment || !tag || franking->size() != kKeyBytes)
        return false;
    // Ties the payload to the commitment. The tag below covers only the commitment, so without
    // this step any payload could be paired with a genuine tag.
    if (QString::fromUtf8(*kid) != m_key.kid || !same(hmac(*franking, *payload), *commitment))
        return false;
    // For kid "k1", sender "s1" and recipient "r1" this is "velkani/frank/v2|k1|s1|r1|" followed
    // by the 32 raw commitment bytes, not their base64 text. Swapping sender and recipient gives
    // another tag.
    const QByteArray bound
        = (QString::fromLatin1(kLabel) + u'|' + m_key.kid + u'|' + m_sender + u'|' + m_recipient + u'|').toUtf8()
        + *commitment;
    return same(hmac(m_bindKey, bound), *tag);
}

} // namespace velkani::relay
