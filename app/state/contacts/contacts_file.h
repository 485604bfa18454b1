#pragma once

// The contacts file: the user's contacts (name, handle, account id; no
// messages) carried to another installation or account as a small JSON
// document, {"velkani_contacts": 1, "exported", "contacts": [{"name",
// "handle", "acct"}]}, indented by one blank per level. The export writes it
// as "velkani-contacts.json" into the private temporary folder;
// the import adds every listed account that is well formed, not the user's
// own, not the official account and not yet a contact. Main thread only.

#include "app/models/contact.h"
#include "app/state/common/life_token.h"

#include <QList>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

struct ContactsHooks;

struct PortableContact {
    QString name;
    QString handle;
    QString acct;

    bool operator==(const PortableContact&) const = default;
};

class ContactsPortable {
public:
    ContactsPortable() = delete;

    // The entries of the contacts worth carrying, in order: no groups, no
    // sample contacts, none without an account id, not the official account.
    static QList<PortableContact> collect(const QList<Contact>& contacts);
    // The file's text, stamped with `nowMs` as UTC ISO 8601 with milliseconds.
    static QString encode(const QList<PortableContact>& entries, qint64 nowMs);
    // The entries of a version-1 contacts file, or none for any other text;
    // entries without a non-blank text "acct" are skipped, texts trimmed.
    // Never throws.
    static std::optional<QList<PortableContact>> decode(const QString& text);
};

class ContactsFile {
public:
    static constexpr QStringView kFileName = u"velkani-contacts.json";

    // The hooks outlive the file.
    explicit ContactsFile(const ContactsHooks& hooks) : m_hooks(hooks) { }

    // The file's path; none on a failure (logged "contact"/"export_fail").
    QCoro::Task<std::optional<QString>> exportToFile();
    // (added, skipped); none when the text is no contacts file.
    QCoro::Task<std::optional<std::pair<int, int>>> importFromText(QString text);

private:
    const ContactsHooks& m_hooks;
    const LifeToken m_life;
};

} // namespace velkani
