/*
 * Works on maps keyed by number (links, tags, box keys), the set of accounts published last and
 * the fingerprint the keys belong to. needTokens names the numbers that still want keys and
 * keepKeys files a tag and box key together. useKey has to run before new keys are stored, since
 * it empties both key maps when an earlier fingerprint differs. rowsFor rebuilds the published
 * set, and pruneGone later walks just that set to drop the links of accounts that have gone.
 */
#include "app/social/discovery/address_book_links.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/social/discovery/discovery.h"
#include "app/social/discovery/phone_numbers.h"
#include "app/util/json.h"

#include <algorithm>

namespace velkani {

namespace {

const QString kSomeone = QStringLiteral("Someone you know");
constexpr qsizetype kFingerprintDigits = 24;

} // namespace

QString AddressBookLinks::tagOf(const QString& text)
{
    return text.left(kTagBytes);
}

QString AddressBookLinks::keyFingerprint(const BigInt& modulus)
{
    QString hex = hexLower(bytesOf(modulus.toBytes(modulus.byteLength())));
    // Leading zero digits go, because the first byte may hold only one significant digit: modulus
    // 0x0abc gives "0abc", then "abc", and the result "12:abc".
    while (hex.startsWith(u'0'))
        hex.remove(0, 1);
    return QString::number(modulus.bitLength()) + u':' + hex.right(kFingerprintDigits);
}

QString AddressBookLinks::displayOf(const QString& number)
{
    return phone_numbers::international(number).value_or(number);
}

QString AddressBookLinks::signature(const std::vector<AbRow>& rows)
{
    // Characters 1 and 2 part fields and rows, so ordinary names and numbers cannot run into each
    // other; row order counts, a row's linked flag does not.
    QStringList parts;
    for (const AbRow& row : rows)
        parts.push_back(row.number + QChar(1) + row.name + QChar(1) + u'1');
    return parts.join(QChar(2));
}

void AddressBookLinks::clear()
{
    *this = AddressBookLinks();
}

QString AddressBookLinks::toJson() const
{
    Json l = Json::object();
    for (const auto& [number, link] : links)
        l[number.toStdString()] = Json::array({ link.account, link.name });
    Json t = Json::object();
    for (const auto& [number, tag] : tags)
        t[number.toStdString()] = tag;
    Json b = Json::object();
    for (const auto& [number, key] : boxKeys)
        b[number.toStdString()] = key;
    // A QSet has no fixed order; sorting keeps the text the same for the same accounts.
    QStringList sorted(published.begin(), published.end());
    sorted.sort();
    Json p = Json::array();
    for (const QString& account : sorted)
        p.push_back(account);
    Json out { { "v", 1 }, { "l", l }, { "t", t }, { "b", b }, { "p", p } };
    if (keyFp)
        out["k"] = *keyFp;
    out["r"] = matchedAt;
    return qstr(out.dump());
}

bool AddressBookLinks::record(const QString& number, const QString& account, const QString& name)
{
    const QString trimmed = name.trimmed();
    const QString shown = trimmed.isEmpty() ? kSomeone : trimmed;
    // The comparison uses the trimmed name, so "Ann " over a stored "Ann" is no change; a blank
    // name does replace a real one with the placeholder.
    const auto it = links.find(number);
    if (it != links.end() && it->second.account == account && it->second.name == shown)
        return false;
    links[number] = AbLink { account, shown };
    return true;
}

QStringList AddressBookLinks::needTokens(const QStringList& numbers, std::optional<int> limit) const
{
    QStringList need;
    for (const QString& number : numbers)
        if (!tags.contains(number) || !boxKeys.contains(number))
            need.push_back(number);
    need.sort();
    // Repeats go before the cut, so they take up no places: "+2", "+1", "+2" with limit 1 gives
    // "+1".
    need.removeDuplicates();
    if (limit && need.size() > *limit)
        need = need.mid(0, *limit);
    return need;
}

bool AddressBookLinks::keepKeys(const QString& number, const QString& tag, const QString& boxKey, size_t maxTags)
{
    // The cap stops only new numbers; one that has a tag gets its keys replaced even when the map
    // is full.
    if (!tags.contains(number) && tags.size() >= maxTags)
        return false;
    tags[number] = tag;
    boxKeys[number] = boxKey;
    return true;
}

void AddressBookLinks::useKey(const QString& fingerprint)
{
    if (keyFp == fingerprint)
        return;
    // Without an earlier fingerprint the stored keys stay and count as the new key's.
    if (keyFp) {
        tags.clear();
        boxKeys.clear();
    }
    keyFp = fingerprint;
}

int AddressBookLinks::retainNumbers(const QSet<QString>& numbers)
{
    int gone = 0;
    for (auto it = links.begin(); it != links.end();)
        it = numbers.contains(it->first) ? std::next(it) : (++gone, links.erase(it));
    std::erase_if(tags, [&](const auto& row) { return !numbers.contains(row.first); });
    std::erase_if(boxKeys, [&](const auto& row) { return !numbers.contains(row.first); });
    return gone;
}

void AddressBookLinks::pruneAccount(const QString& account)
{
    std::erase_if(links, [&](const auto& row) { return row.second.account == account; });
}

bool AddressBookLinks::pruneGone(const std::function<bool(const QString&)>& isGone)
{
    bool went = false;
    // Loops over a copy, as remove changes the set being walked.
    for (const QString& account : QSet<QString>(published)) {
        if (!isGone(account))
            continue;
        const size_t before = links.size();
        pruneAccount(account);
        went = went || links.size() != before;
        published.remove(account);
    }
    return went;
}

std::vector<AbRow> AddressBookLinks::rowsFor(const std::function<bool(const QString&)>& isPublishable)
{
    published.clear();
    std::vector<AbRow> rows;
    for (const auto& [number, link] : links) {
        if (!isPublishable(link.account))
            continue;
        rows.push_back(AbRow { number, link.name, true });
        published.insert(link.account);
    }
    return rows;
}

std::optional<QString> AddressBookLinks::accountForPublishable(
    const QString& number, const QString& region, const std::function<bool(const QString&)>& isPublishable) const
{
    if (number.trimmed().isEmpty())
        return std::nullopt;
    // The number as given is tried first; only a miss pays for parsing it in the given region.
    auto it = links.find(number);
    if (it == links.end()) {
        const std::optional<QString> normalised = Discovery::normalize(number, region);
        it = normalised ? links.find(*normalised) : links.end();
    }
    if (it == links.end() || !isPublishable(it->second.account))
        return std::nullopt;
    return it->second.account;
}

} // namespace velkani
