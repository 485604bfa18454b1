#include "app/state/contacts/contacts_file.h"

#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/chats/chat_export_files.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"

#include <QDateTime>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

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
        if (c.isGroup() || c.demo() || !c.accountId() || OfficialAccount::isOfficial(*c.accountId()))
            continue;
        entries.append({ c.nickname(), c.handle(), *c.accountId() });
    }
    return entries;
}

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
    const Json document = Json::parse(text.toStdString(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto version = document.find("velkani_contacts");
    const auto contacts = document.find("contacts");
    if (version == document.end() || !version->is_number_integer() || *version != 1 || contacts == document.end()
        || !contacts->is_array())
        return std::nullopt;
    QList<PortableContact> entries;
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

QCoro::Task<std::optional<QString>> ContactsFile::exportToFile(AppState& state)
{
    try {
        QList<Contact> contacts;
        for (const Conversation& c : state.conversations())
            contacts.append(c.contact());
        const QList<PortableContact> entries = ContactsPortable::collect(contacts);
        const std::optional<QString> folder = ExportFiles::tmpFolder();
        if (!folder)
            throw ExportWriteError();
        const QString text = ContactsPortable::encode(entries, Clock::instance().nowMs());
        const QString path = ExportFiles::write(*folder, kFileName.toString(), text.toUtf8());
        state._log(u"contact"_s, u"export"_s, Json { { "n", entries.size() } });
        co_return path;
    } catch (const std::exception& error) {
        state._log(u"contact"_s, u"export_fail"_s, Json { { "err", EventLog::errorType(error) } });
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::pair<int, int>>> ContactsFile::importFromText(AppState& state, QString text)
{
    const QPointer<AppState> guard(&state);
    const std::optional<QList<PortableContact>> entries = ContactsPortable::decode(text);
    if (!entries) {
        state._log(u"contact"_s, u"import_fail"_s, Json { { "why", "not_a_contacts_file" } });
        co_return std::nullopt;
    }
    int added = 0;
    int skipped = 0;
    try {
        for (const PortableContact& entry : *entries) {
            AppState& s = alive(guard);
            const bool refused = !AppState::isValidAccountId(entry.acct) || entry.acct == s.m_values.accountId
                || s.hasContact(entry.acct) || OfficialAccount::isOfficial(entry.acct);
            if (refused) {
                ++skipped;
                continue;
            }
            auto adding = s.addContact(entry.name, entry.handle, entry.acct);
            const std::optional<QString> refusal = co_await std::move(adding);
            ++(refusal ? skipped : added);
        }
        alive(guard)._log(u"contact"_s, u"import"_s, Json { { "added", added }, { "skipped", skipped } });
    } catch (const StateGone&) {
        co_return std::nullopt;
    }
    co_return std::make_pair(added, skipped);
}

} // namespace velkani
