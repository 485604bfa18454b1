// The settings of SecureStore with encodings of their own; every other
// setting is a row of settings_table.h.
#include "app/data/secure_store.h"

#include "app/util/json.h"
#include "app/util/json_parse.h"

namespace velkani {
namespace {

const QString kDataRegion = QStringLiteral("velkani.data_region");
const QString kDiscNumbers = QStringLiteral("velkani.disc_numbers");
const QString kDiscNumber = QStringLiteral("velkani.disc_number");
const QString kDiscMyTokens = QStringLiteral("velkani.disc_my_tokens");
const QString kDuressVisible = QStringLiteral("velkani.duress_visible");

// Saving, reading and deleting all build the name here, so one place's secret stays under one key.
QString backupSecretName(const QString& placeId)
{
    return QStringLiteral("velkani.backup_secret.") + placeId;
}

// None becomes JSON null instead of being left out, so later items keep their index: none and "B"
// give [null,"B"].
Json listOf(const QList<std::optional<QString>>& items)
{
    Json list = Json::array();
    for (const auto& item : items)
        list.push_back(item ? Json(*item) : Json(nullptr));
    return list;
}

// Entries 0 and 1 of a stored JSON list, each the item when `take` accepts
// it; none for text that is no JSON list.
template <typename Accept> std::optional<SecureStore::NumberSlots> twoSlots(const QString& text, Accept take)
{
    const Json list = parseJson(text);
    if (list.is_discarded() || !list.is_array())
        return std::nullopt;
    SecureStore::NumberSlots slots;
    // A list shorter than the slots leaves the rest none, and entries past them are ignored. A
    // refused entry empties only its own slot: ["A",5] gives "A" and none.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i < list.size() && list[i].is_string() && take(list[i].get<std::string>()))
            slots[i] = qstr(list[i].get<std::string>());
    }
    return slots;
}

} // namespace

QCoro::Task<> SecureStore::saveAccount(QString accountId, QString token)
{
    // Copied before the first suspension, so the second write does not go back through this
    // object. If writing the account id throws, the token is not written.
    auto mem = m_mem;
    co_await writeName(mem, QStringLiteral("velkani.account_id"), std::move(accountId));
    co_await writeName(mem, QStringLiteral("velkani.token"), std::move(token));
}

QCoro::Task<> SecureStore::saveDataRegion(QString accountId, QString region)
{
    return writeName(m_mem, kDataRegion, accountId + u'|' + region);
}

QCoro::Task<std::optional<QString>> SecureStore::readDataRegion(std::optional<QString> accountId)
{
    const auto stored = co_await readName(m_mem, kDataRegion);
    if (!stored || !accountId)
        co_return std::nullopt;
    // Splits at the first bar, so the region may hold bars but the account id may not. With
    // "a1|eu" stored, account a1 reads "eu" and a2 reads none; text that starts with a bar or
    // lacks one reads none too.
    const qsizetype bar = stored->indexOf(u'|');
    if (bar > 0 && QStringView(*stored).left(bar) == *accountId)
        co_return stored->mid(bar + 1);
    co_return std::nullopt;
}

// The pair is written as a list, and its first present number again under the single key: none and
// "B" write [null,"B"] and "B". With both none the list key gets empty text, which sends
// readDiscNumbers on to the single key. Items after the second are dropped.
QCoro::Task<> SecureStore::saveDiscNumbers(QList<std::optional<QString>> numbers)
{
    auto mem = m_mem;
    const std::optional<QString> first = numbers.size() > 0 ? numbers[0] : std::nullopt;
    const std::optional<QString> second = numbers.size() > 1 ? numbers[1] : std::nullopt;
    const QString text = !first && !second ? QString() : qstr(listOf({ first, second }).dump());
    co_await writeName(mem, kDiscNumbers, text);
    co_await saveAs<setting_kind::TextNullWritesEmpty>(mem, kDiscNumber, first ? first : second);
}

QCoro::Task<SecureStore::NumberSlots> SecureStore::readDiscNumbers()
{
    auto mem = m_mem;
    const auto stored = co_await readName(mem, kDiscNumbers);
    if (stored && !stored->isEmpty()) {
        if (auto slots = twoSlots(*stored, [](const std::string& item) { return !item.empty(); }))
            co_return *slots;
    }
    // Reached when the list is absent, empty or no JSON array. The single number carries no slot,
    // so it fills slot 0.
    co_return NumberSlots { co_await readAs<setting_kind::TextEmptyIsNull>(mem, kDiscNumber), std::nullopt };
}

QCoro::Task<> SecureStore::saveDiscMyTokens(QList<std::optional<QString>> tokens)
{
    return writeName(m_mem, kDiscMyTokens, qstr(listOf(tokens).dump()));
}

QCoro::Task<SecureStore::NumberSlots> SecureStore::readDiscMyTokensBySlot()
{
    const auto stored = co_await readName(m_mem, kDiscMyTokens);
    // Unlike the numbers, an empty token is accepted and stays empty text. Absent text is read as
    // [], and damaged text ends in value_or, so both give empty slots.
    co_return twoSlots(stored.value_or(QStringLiteral("[]")), [](const std::string&) {
        return true;
    }).value_or(NumberSlots {});
}

QCoro::Task<> SecureStore::saveDuressVisible(QStringList ids)
{
    // An id must hold no line feed, since reading splits the text there. Empty ids go because the
    // reader skips empty parts anyway.
    ids.removeAll(QString());
    return writeName(m_mem, kDuressVisible, ids.join(u'\n'));
}

QCoro::Task<QStringList> SecureStore::readDuressVisible()
{
    const auto stored = co_await readName(m_mem, kDuressVisible);
    co_return stored ? stored->split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

QCoro::Task<QString> SecureStore::readOrCreateDuressSalt()
{
    return readOrCreateHex(m_mem, QStringLiteral("velkani.duress_salt"), 16);
}

QCoro::Task<QString> SecureStore::readOrCreateStoreBKey()
{
    return readOrCreateHex(m_mem, QStringLiteral("velkani.store_b_key"), 32);
}

QCoro::Task<> SecureStore::saveBackupSecret(QString placeId, QString secret)
{
    return writeName(m_mem, backupSecretName(placeId), std::move(secret));
}

QCoro::Task<std::optional<QString>> SecureStore::readBackupSecret(QString placeId)
{
    return readName(m_mem, backupSecretName(placeId));
}

QCoro::Task<> SecureStore::deleteBackupSecret(QString placeId)
{
    return deleteName(m_mem, backupSecretName(placeId));
}

} // namespace velkani
