/*
 * Turns the user's contacts into a small JSON document and back. Export gathers the contacts from
 * the loaded conversations, filters and encodes them, and writes the text through the hooks.
 * Import decodes the text first and then adds the entries one after another, counting those added
 * and those skipped. Filtering and encoding touch no application state; only the two coroutines
 * reach it, through the hooks.
 */
#include "app/state/contacts/contacts_file.h"

#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/state/common/relay_url.h"
#include "app/state/common/state_log.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <QDateTime>

namespace velkani {

namespace {

// A missing key and a value that is not text both give the empty string. The type test comes first
// because get<std::string>() throws on other types, and decode must not throw.
QString trimmedText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? qstr(it->get<std::string>()).trimmed() : QString();
}

} // namespace

QList<PortableContact> ContactsPortable::collect(const QList<Contact>& contacts)
{
    QList<PortableContact> entries;
    for (const Contact& c : contacts) {
        // The test for an account id has to precede the official account test, which dereferences
        // it.
        if (c.isGroup() || c.demo() || !c.accountId() || OfficialAccount::isOfficial(*c.accountId()))
            continue;
        entries.append({ c.nickname(), c.handle(), *c.accountId() });
    }
    return entries;
}

// The time is written in UTC, so the stamp does not depend on the device's zone: a `nowMs` of 0
// gives "1970-01-01T00:00:00.000Z".
QString ContactsPortable::encode(const QList<PortableContact>& entries, qint64 nowMs)
{
    Json list = Json::array();
    for (const PortableContact& e : entries)
        list.push_back(Json { { "name", e.name }, { "handle", e.handle }, { "acct", e.acct } });
    const QString exported = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toString(Qt::ISODateWithMs);
    const Json document { { "velkani_contacts", 1 }, { "exported", exported }, { "contacts", std::move(list) } };
    return qstr(document.dump(1));
}

std::optional<QList<PortableContact>> ContactsPortable::decode(const QString& text)
{
    const Json document = parseJson(text);
    if (!document.is_object())
        return std::nullopt;
    const auto version = document.find("velkani_contacts");
    const auto contacts = document.find("contacts");
    // The version must be the integer 1; "1" as text or 1.0 rejects the whole file.
    if (version == document.end() || !version->is_number_integer() || *version != 1 || contacts == document.end()
        || !contacts->is_array())
        return std::nullopt;
    QList<PortableContact> entries;
    // A bad entry is dropped without failing the file. An entry with "name" " Ann ", no "handle"
    // and "acct" " x " becomes "Ann", an empty handle and "x". Account ids are not checked for
    // form or repetition here.
    for (const Json& entry : *contacts) {
        if (!entry.is_object())
            continue;
        const QString acct = trimmedText(entry, "acct");
        if (acct.isEmpty())
            continue;
        entries.append({ trimmedText(entry, "name"), trimmedText(entry, "handle"), acct });
    }
    return entries;
}

// Nothing is awaited, so the file is written before the call returns. Without any suitable contact
// a file with an empty list is still written.
QCoro::Task<std::optional<QString>> ContactsFile::exportToFile()
{
    try {
        QList<Contact> contacts;
        for (const Conversation& c : m_hooks.conversationList())
            contacts.append(c.contact());
        const QList<PortableContact> entries = ContactsPortable::collect(contacts);
        const QString text = ContactsPortable::encode(entries, Clock::instance().nowMs());
        const QString path = m_hooks.writeTemporary(kFileName.toString(), text.toUtf8());
        logState(u"contact", u"export", Json { { "n", entries.size() } });
        co_return path;
    } catch (const std::exception& error) {
        logState(u"contact", u"export_fail", Json { { "err", EventLog::errorType(error) } });
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::pair<int, int>>> ContactsFile::importFromText(QString text)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QList<PortableContact>> entries = ContactsPortable::decode(text);
    // None means the text was refused; a valid file with no entries goes on and yields (0, 0).
    if (!entries) {
        logState(u"contact", u"import_fail", Json { { "why", "not_a_contacts_file" } });
        co_return std::nullopt;
    }
    int added = 0;
    int skipped = 0;
    try {
        for (const PortableContact& entry : *entries) {
            // The previous round may have suspended in addContact. The check throws StateGone if
            // the state went away meanwhile, before the hooks are used again.
            life.check();
            // Asked anew for each entry, so contacts added earlier in this import count too. An
            // account id of none equals no entry.
            const bool refused = !RelayUrl::isValidAccountId(entry.acct) || entry.acct == m_hooks.accountId()
                || m_hooks.hasContact(entry.acct) || OfficialAccount::isOfficial(entry.acct);
            if (refused) {
                ++skipped;
                continue;
            }
            auto adding = m_hooks.addContact(entry.name, entry.handle, entry.acct);
            const std::optional<QString> refusal = co_await std::move(adding);
            // A returned sentence means the contact was refused, so it counts as skipped and the
            // text is not passed on. One entry added, one refused and the user's own account give
            // (1, 2).
            ++(refusal ? skipped : added);
        }
        // Covers the suspension of the last entry, which no further round would check.
        life.check();
        logState(u"contact", u"import", Json { { "added", added }, { "skipped", skipped } });
    } catch (const StateGone&) {
        co_return std::nullopt;
    }
    co_return std::make_pair(added, skipped);
}

} // namespace velkani
