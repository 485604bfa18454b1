/*
 * Keeps the remembered accounts and the sign-in state in one static registry and mirrors them to
 * the secure store. load fills the registry and has to run first, since until then the getters
 * return defaults. They answer from memory alone. setActive, remember and forget change memory
 * first and then await the write, so readers see a change before it is stored.
 */
#include "app/data/account_slots.h"

#include "app/crypto/primitives/random.h"
#include "app/data/data_errors.h"
#include "app/data/secure_store.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

namespace velkani {
namespace {

struct Registry {
    QList<AccountEntry> entries;
    QString active;
    bool signedIn = true;
    QString current;
};

// Created on first use and shared by all the static methods. The reference stays valid for the
// life of the process, so load can hold it across its awaits.
Registry& registry()
{
    static Registry r;
    return r;
}

std::optional<QString> optionalText(const Json& json, const char* key)
{
    // A missing key and a null mean the same; any other non-text value is an error.
    if (!json.contains(key) || json[key].is_null())
        return std::nullopt;
    if (!json[key].is_string())
        throw DataFormatError("account entry field is not text");
    return qstr(json[key].get<std::string>());
}

// One slot id character drawn uniformly: bytes at or above the largest
// multiple of the alphabet size are drawn again, so no character is favoured.
QChar randomSlotChar()
{
    const auto size = static_cast<unsigned>(AccountSlots::kAlphabet.size());
    // With 31 characters the limit is 256 - 8 = 248: each character gets 8 byte values, and 248 to
    // 255 are drawn again.
    const unsigned limit = 256 - 256 % size;
    for (;;) {
        const auto byte = static_cast<unsigned char>(randomBytes(1).at(0));
        if (byte < limit)
            return AccountSlots::kAlphabet[byte % size];
    }
}

bool slotTaken(const QString& slot)
{
    // setActive adds no entry, so the active slot may be missing from the list and needs its own
    // test.
    if (slot == registry().active)
        return true;
    for (const AccountEntry& entry : registry().entries) {
        if (entry.s == slot)
            return true;
    }
    return false;
}

} // namespace

AccountEntry AccountEntry::fromJson(const Json& json)
{
    AccountEntry entry;
    entry.s = optionalText(json, "s").value_or(QString());
    entry.h = optionalText(json, "h");
    entry.a = optionalText(json, "a");
    if (json.contains("at") && !json["at"].is_null()) {
        const Json& at = json["at"];
        if (!at.is_number())
            throw DataFormatError("account entry time is not a number");
        // A time stored as a float is accepted and loses its fraction.
        entry.at = at.is_number_float() ? static_cast<qint64>(at.get<double>()) : at.get<qint64>();
    }
    return entry;
}

Json AccountEntry::toJson() const
{
    Json json { { "s", s } };
    if (h)
        json["h"] = *h;
    if (a)
        json["a"] = *a;
    json["at"] = at;
    return json;
}

QString AccountEntry::label() const
{
    if (h && !h->isEmpty())
        return u':' + *h;
    if (!a || a->size() < 6)
        return QStringLiteral("Account");
    return QStringLiteral("Account ") + a->left(6);
}

QList<AccountEntry> AccountSlots::entries()
{
    return registry().entries;
}
QString AccountSlots::active()
{
    return registry().active;
}
bool AccountSlots::signedIn()
{
    return registry().signedIn;
}
QString AccountSlots::current()
{
    return registry().current;
}
bool AccountSlots::showChooser()
{
    return !registry().signedIn && !registry().entries.isEmpty();
}

QCoro::Task<> AccountSlots::load()
{
    Registry& r = registry();
    const auto accounts = co_await SecureStore::readGlobal(QStringLiteral("accounts"));
    const auto activeSlot = co_await SecureStore::readGlobal(QStringLiteral("active_slot"));
    const auto signedInText = co_await SecureStore::readGlobal(QStringLiteral("signed_in"));
    try {
        if (accounts && !accounts->isEmpty()) {
            const Json list = parseJson(*accounts);
            if (list.is_discarded() || !list.is_array())
                throw DataFormatError("accounts is not a JSON list");
            QList<AccountEntry> loaded;
            for (const Json& item : list) {
                // Items that are not objects are skipped, while an object with a field of the
                // wrong type throws and clears the whole registry.
                if (item.is_object())
                    loaded.append(AccountEntry::fromJson(item));
            }
            r.entries = loaded;
        }
        r.active = activeSlot.value_or(QString());
        // Only a stored "0" means signed out; a missing key counts as signed in.
        r.signedIn = signedInText != QStringLiteral("0");
    } catch (const DataFormatError&) {
        r.entries = {};
        r.active = QString();
        r.signedIn = true;
    }
    // The only assignment to current, which keeps the slot steady while setActive changes active.
    r.current = r.signedIn ? r.active : kSignedOutSlot.toString();
}

QCoro::Task<> AccountSlots::setActive(QString slot, bool signedIn)
{
    registry().active = slot;
    registry().signedIn = signedIn;
    co_await SecureStore::writeGlobal(QStringLiteral("active_slot"), slot);
    co_await SecureStore::writeGlobal(
        QStringLiteral("signed_in"), signedIn ? QStringLiteral("1") : QStringLiteral("0"));
}

QCoro::Task<> AccountSlots::remember(QString slot, std::optional<QString> handle, std::optional<QString> accountId)
{
    QList<AccountEntry> list = registry().entries;
    const auto found = std::find_if(list.begin(), list.end(), [&](const AccountEntry& e) { return e.s == slot; });
    // Points into the local copy, so it is valid only until that list grows.
    const AccountEntry* old = found == list.end() ? nullptr : &*found;
    AccountEntry entry;
    entry.s = slot;
    entry.h = handle || !old ? handle : old->h;
    entry.a = accountId || !old ? accountId : old->a;
    // An update keeps the first time; 0 counts as not set.
    entry.at = old && old->at != 0 ? old->at : Clock::instance().nowMs();
    // The time is not compared, so repeating a known handle and id writes nothing.
    if (old && old->h == entry.h && old->a == entry.a)
        co_return;
    // Replacing in place keeps the account's position in the list.
    if (old)
        *found = entry;
    else
        list.append(entry);
    registry().entries = list;
    co_await _save();
}

QCoro::Task<> AccountSlots::forget(QString slot)
{
    QList<AccountEntry> list = registry().entries;
    // An unknown slot removes nothing, yet the list is still written. The active slot is left
    // alone, even if it is the one forgotten.
    list.removeIf([&](const AccountEntry& e) { return e.s == slot; });
    registry().entries = list;
    co_await _save();
}

QCoro::Task<> AccountSlots::_save()
{
    // The whole list is written each time, and its text is complete before the await.
    Json list = Json::array();
    for (const AccountEntry& entry : registry().entries)
        list.push_back(entry.toJson());
    co_await SecureStore::writeGlobal(QStringLiteral("accounts"), qstr(list.dump()));
}

QString AccountSlots::newSlot()
{
    // Drawn again on the (rare) hit of an id already in use: two accounts
    // sharing a slot would share keys, database and files.
    QString slot;
    do {
        // The leading "a" and the length of 7 keep a new id from ever equaling "out" or the empty
        // id.
        slot = QStringLiteral("a");
        for (int i = 0; i < 6; ++i)
            slot += randomSlotChar();
    } while (slotTaken(slot));
    // Nothing is reserved here: the id counts as taken only once remember or setActive has been
    // given it.
    return slot;
}

} // namespace velkani
