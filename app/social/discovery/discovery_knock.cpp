// Opening and checking knocks: the contact requests of people who found
// this account by number. A knock counts only when its sender's beacon,
// found under a tag of the sender's own numbers that the user has cached,
// commits to the sender's account id and carries the knock key whose holder
// made the knock's code.

#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/constant_time.h"
#include "app/crypto/primitives/digest.h"
#include "app/social/discovery/address_book_links.h"
#include "app/social/discovery/discovery.h"
#include "app/util/json_parse.h"

#include <algorithm>

namespace velkani {

namespace {

const QByteArray kKnockInfo = QByteArrayLiteral("velkani-knock-v1");
const QByteArray kKnockAuthLabel = QByteArrayLiteral("velkani-knock-auth-v1");
// Leaves at least 18 bytes for the sealed part after the 32-byte key and 12-byte nonce, so the
// copies and subspan in openKnock stay within the data.
constexpr qsizetype kKnockMinBytes = 62;
constexpr qsizetype kEphemeralBytes = 32;

std::optional<QString> textIn(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return qstr(it->get<std::string>());
}

} // namespace

// The layout after "kn1." is ephemeral key, nonce, sealed JSON. The cipher key comes from X25519
// between the knock pair and the ephemeral key, so a text sealed to another pair fails at the GCM
// step. Failures and exceptions alike give none.
std::optional<Json> Discovery::openKnock(const X25519KeyPair& knockPair, const QString& text)
{
    try {
        if (!text.startsWith(u"kn1."))
            return std::nullopt;
        const std::optional<QByteArray> bytes = unb64(text.mid(4));
        if (!bytes || bytes->size() < kKnockMinBytes)
            return std::nullopt;
        const ByteView all = bytesOf(*bytes);
        PublicKey32 ephemeral {};
        std::copy_n(all.begin(), kEphemeralBytes, ephemeral.begin());
        const Secret<32> shared = knockPair.sharedSecret(ephemeral);
        Secret<32> key;
        hkdfSha256(shared.bytes(), ByteView(ephemeral), bytesOf(kKnockInfo), key.mutableBytes());
        std::array<std::uint8_t, kGcmNonceSize> nonce {};
        std::copy_n(all.begin() + kEphemeralBytes, kGcmNonceSize, nonce.begin());
        const std::optional<QByteArray> plain
            = aes256GcmOpen(key.bytes(), nonce, all.subspan(kEphemeralBytes + kGcmNonceSize));
        if (!plain)
            return std::nullopt;
        Json payload = parseJson(*plain);
        // Checks the shape only: entries of "t" may still be other than text, and "m" is not
        // verified until knockAuthentic.
        if (!payload.is_object() || !textIn(payload, "a") || !textIn(payload, "m") || !textIn(payload, "k")
            || !payload.contains("ts") || !payload["ts"].is_number_integer() || !payload.contains("t")
            || !payload["t"].is_array())
            return std::nullopt;
        return payload;
    } catch (...) {
        return std::nullopt;
    }
}

// For account "ann" and ts 5 the message is the label, "ann", the base64url of k and "5", joined
// by "|". k is encoded anew from its bytes, so padding in the sender's text makes no difference.
QByteArray Discovery::_knockAuthMsg(const QString& accountId, const QByteArray& k, qint64 ts)
{
    return kKnockAuthLabel + '|' + accountId.toUtf8() + '|' + b64(k).toUtf8() + '|' + QByteArray::number(ts);
}

Secret<32> Discovery::_knockAuthKey(const X25519KeyPair& knockPair, const PublicKey32& senderKey)
{
    // X25519 gives the same secret from either side's private key, so the sender can compute this
    // key with the user's public knock key.
    const Secret<32> shared = knockPair.sharedSecret(senderKey);
    Secret<32> key;
    hkdfSha256(shared.bytes(), {}, bytesOf(kKnockAuthLabel), key.mutableBytes());
    return key;
}

bool Discovery::knockAuthentic(const X25519KeyPair& knockPair, const PublicKey32& senderKey, const Json& payload)
{
    try {
        const std::optional<QString> a = textIn(payload, "a");
        const std::optional<QString> kText = textIn(payload, "k");
        const std::optional<QString> mText = textIn(payload, "m");
        if (!a || !kText || !mText || !payload.contains("ts") || !payload["ts"].is_number_integer())
            return false;
        const std::optional<QByteArray> k = unb64(*kText);
        const std::optional<QByteArray> m = unb64(*mText);
        if (!k || !m)
            return false;
        const Secret<32> key = _knockAuthKey(knockPair, senderKey);
        const auto code = hmacSha256(key.bytes(), bytesOf(_knockAuthMsg(*a, *k, payload["ts"].get<qint64>())));
        return constantTimeEqual(ByteView(code), bytesOf(*m));
    } catch (...) {
        return false;
    }
}

QString Discovery::knockId(const QString& text)
{
    const auto digest = sha256(bytesOf(text.toUtf8()));
    // 12 bytes are 96 bits, which fill exactly 16 base64url characters without padding.
    return b64(ByteView(digest).first(12));
}

// Decides in stages. A payload without sender or tag list gives "drop"; a missing box key, knock
// pair or lookup answer gives "hold", as the knock could not be checked. When no tag matches, the
// verdict is "hold", or "drop" when quiet. "ok" needs a box that opens, commits to the sender and
// carries the key behind the code.
QCoro::Task<KnockCheck> Discovery::checkKnock(Json payload, std::map<QString, QString> boxKeys, BoxLookup lookup,
    bool quiet, const X25519KeyPair* knockPair, std::map<QString, QString> tags)
{
    const std::optional<QString> sender = textIn(payload, "a");
    if (!sender || !payload.contains("t") || !payload["t"].is_array())
        co_return KnockCheck { QStringLiteral("drop"), std::nullopt };
    std::optional<QString> number;
    QString tag;
    for (const Json& entry : payload["t"]) {
        if (!entry.is_string())
            continue;
        tag = AddressBookLinks::tagOf(qstr(entry.get<std::string>()));
        // The map is keyed by number, so tags are searched by value. The first match wins, later
        // entries are not tried, and tag keeps the matched value for the lookup.
        const auto found = std::find_if(tags.begin(), tags.end(), [&](const auto& row) { return row.second == tag; });
        if (found != tags.end()) {
            number = found->first;
            break;
        }
    }
    if (!number)
        co_return KnockCheck { quiet ? QStringLiteral("drop") : QStringLiteral("hold"), std::nullopt };
    const auto keyText = boxKeys.find(*number);
    const std::optional<Secret<32>> boxKey = keyText != boxKeys.end() ? keyOf(keyText->second) : std::nullopt;
    if (!boxKey || !knockPair)
        co_return KnockCheck { QStringLiteral("hold"), std::nullopt };
    auto looking = lookup(tag);
    const std::optional<QStringList> boxes = co_await std::move(looking);
    if (!boxes)
        co_return KnockCheck { QStringLiteral("hold"), std::nullopt };
    for (const QString& boxText : *boxes) {
        const std::optional<QByteArray> bytes = unb64(boxText);
        const std::optional<Box3> box = bytes ? openBox3(*boxKey, *bytes) : std::nullopt;
        // A box that will not open or commits to another account is passed over, since the lookup
        // may return several boxes for one tag.
        if (!box || !box->isAccount(*sender))
            continue;
        if (knockAuthentic(*knockPair, box->knockKey, payload))
            co_return KnockCheck { QStringLiteral("ok"), number };
    }
    // Reached also with an empty list: the lookup succeeded, so this is a verdict and not a hold.
    co_return KnockCheck { QStringLiteral("drop"), std::nullopt };
}

} // namespace velkani
