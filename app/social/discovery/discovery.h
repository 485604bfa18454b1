#pragma once

// What every discovery flow shares: phone numbers in their one normalised
// form (E.164), discovery tokens and box keys from blind signatures of the
// relay's discovery key (the relay signs a blinded message and never sees
// the number), the 110-byte beacon box that carries an account's knock key
// and a salted commitment to its account id, and opening and checking
// knocks. All static; nothing is kept between calls.

#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/secret.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace velkani {

class DiscoveryApi;

// A discovery failure of the app's own: "no_key" when the relay has no discovery key.
class DiscoveryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one number yields under one discovery key.
struct DiscSecret {
    std::array<std::uint8_t, 32> token {};
    Secret<32> boxKey;

    // The token as base64url without padding (43 characters).
    QString tokenText() const;
    QString boxKeyText() const;
};

// An opened beacon box.
struct Box3 {
    PublicKey32 knockKey {};
    std::array<std::uint8_t, 16> salt {};
    std::array<std::uint8_t, 32> commit {};
    std::array<std::uint8_t, 16> hash {};

    // True when the box commits to exactly these UTF-8 bytes.
    bool isAccount(const QString& accountId) const;
};

// The verdict on one knock; `number` is set for "ok".
struct KnockCheck {
    QString verdict; // "ok", "hold" or "drop"
    std::optional<QString> number;
};

class Discovery {
public:
    static constexpr int kBatch = 200; // blinded messages per signing request
    static constexpr qsizetype kBoxBytes = 110;

    // "+", the calling code and the national significant number, or none
    // for anything the parser does not read as a valid number. `region` is
    // the region a national number is read in ("DE", "IN").
    static std::optional<QString> normalize(const QString& text, const QString& region);
    // The region of a valid normalised number, or none.
    static std::optional<QString> regionOf(const QString& number);
    // Whether the parser knows the two-letter region.
    static bool isKnownRegion(const QString& region);

    // One entry per number, in order; none where no signature came back or
    // it did not unblind. Throws DiscoveryError "no_key" without a key and
    // passes every failure of a signing request on (DiscoveryBudget among them).
    static QCoro::Task<std::vector<std::optional<DiscSecret>>> tokensFor(
        QStringList numbers, DiscoveryApi api, QString relayToken);
    // The message that is blind-signed for a normalised number.
    static QByteArray tokenMessage(const QString& number);
    // Token and box key of an unblinded signature's bytes.
    static DiscSecret secretOf(const QByteArray& signature);
    static Secret<32> _boxKeyOf(const QByteArray& signature);

    static QByteArray sealBox3(const Secret<32>& boxKey, const PublicKey32& knockKey, const QString& accountId);
    static std::optional<Box3> openBox3(const Secret<32>& boxKey, const QByteArray& box);
    static std::array<std::uint8_t, 16> boxHash(const QByteArray& bytes);
    static std::array<std::uint8_t, 32> commitOf(ByteView salt, const QString& text);
    static std::array<std::uint8_t, 16> _random();

    static QString b64(ByteView bytes);
    static QString b64(const QByteArray& bytes);
    // Accepts text with or without padding.
    static std::optional<QByteArray> unb64(const QString& text);
    // A 32-byte key from its base64url text.
    static std::optional<Secret<32>> keyOf(const QString& text);

    // ---- knocks ----
    // The payload object of a "kn1." text sealed to the knock key pair, or none.
    static std::optional<Json> openKnock(const X25519KeyPair& knockPair, const QString& text);
    // The box texts published under a tag; none when they cannot be fetched.
    using BoxLookup = std::function<QCoro::Task<std::optional<QStringList>>(QString tag)>;
    // Checks an opened knock against the cached numbers of other people:
    // their box-key texts and tags by number.
    static QCoro::Task<KnockCheck> checkKnock(Json payload, std::map<QString, QString> boxKeys, BoxLookup lookup,
        bool quiet, const X25519KeyPair* knockPair, std::map<QString, QString> tags);
    // Whether "m" is the code of the holder of `senderKey`; compared in constant time.
    static bool knockAuthentic(const X25519KeyPair& knockPair, const PublicKey32& senderKey, const Json& payload);
    static QByteArray _knockAuthMsg(const QString& accountId, const QByteArray& k, qint64 ts);
    static Secret<32> _knockAuthKey(const X25519KeyPair& knockPair, const PublicKey32& senderKey);
    // The repeat filter's id of a knock text (16 characters).
    static QString knockId(const QString& text);
};

} // namespace velkani
