#pragma once

// The links between address-book numbers and the accounts of the user's
// one-to-one conversations, with the tags and box keys each number has
// under the relay's current discovery key, and the rows last handed to the
// native address book. Numbers are normalised; keys are kept as base64url.

#include "app/crypto/primitives/big_int.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velkani {

struct AbLink {
    QString account;
    QString name;
};

struct AbRow {
    QString number;
    QString name;
    bool linked = true;
};

class AddressBookLinks {
public:
    static constexpr qsizetype kTagBytes = 16;

    // The first 16 characters of a token text; shorter texts unchanged.
    static QString tagOf(const QString& text);
    // Bit length, ":", and the last 24 lower-case hex digits of the modulus.
    static QString keyFingerprint(const BigInt& modulus);
    // "+", the calling code, a blank and the national number as the parser
    // formats it; an unreadable number unchanged.
    static QString displayOf(const QString& number);
    static QString signature(const std::vector<AbRow>& rows);

    void clear();
    // {"v", "l", "t", "b", "p", "k" when set, "r"}.
    QString toJson() const;
    // True when the link changed; a blank name becomes "Someone you know".
    bool record(const QString& number, const QString& account, const QString& name);
    // Numbers lacking a tag or a box key, sorted, at most `limit` when given.
    QStringList needTokens(const QStringList& numbers, std::optional<int> limit) const;
    // Keeps a number's tag and box key; a number without a tag gets none
    // once `maxTags` numbers have one. False when it got none.
    bool keepKeys(const QString& number, const QString& tag, const QString& boxKey, size_t maxTags);
    // A new fingerprint empties the tags and box keys of an earlier key.
    void useKey(const QString& fingerprint);
    // Forgets numbers not in `numbers`; how many links went.
    int retainNumbers(const QSet<QString>& numbers);
    void pruneAccount(const QString& account);
    bool pruneGone(const std::function<bool(const QString&)>& isGone);
    // The rows of publishable links in number order; rewrites `published`.
    std::vector<AbRow> rowsFor(const std::function<bool(const QString&)>& isPublishable);
    std::optional<QString> accountForPublishable(
        const QString& number, const QString& region, const std::function<bool(const QString&)>& isPublishable) const;

    std::map<QString, AbLink> links;
    std::map<QString, QString> tags;
    std::map<QString, QString> boxKeys;
    QSet<QString> published;
    std::optional<QString> keyFp;
    qint64 matchedAt = 0;
};

} // namespace velkani
