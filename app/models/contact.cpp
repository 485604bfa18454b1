/*
 * Builds contacts, derives the initials from a name, and makes changed copies. Each `with` method
 * copies the whole contact and replaces one field, so the original and its other holders are
 * unaffected.
 */
#include "app/models/contact.h"

#include <QRegularExpression>
#include <QStringList>

namespace velkani {

Contact::Contact(QString id, QString nickname, QString handle, bool online, std::optional<QString> accountId, bool demo)
    : m_id(std::move(id)), m_nickname(std::move(nickname)), m_handle(std::move(handle)), m_online(online),
      m_accountId(std::move(accountId)), m_demo(demo)
{
}

QString Contact::initialsOf(const QString& name)
{
    // Built once and shared by later calls; the Unicode option makes blanks such as the no-break
    // space separate words too.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList parts = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("?");
    // "anna" gives "AN"; a one-letter name gives just that letter.
    if (parts.size() == 1)
        return parts.first().left(2).toUpper();
    // Middle words are skipped: "north west river" gives "NR".
    return (QString(parts.first().at(0)) + parts.last().at(0)).toUpper();
}

Contact Contact::withNickname(QString nickname) const
{
    Contact c = *this;
    c.m_nickname = std::move(nickname);
    return c;
}

Contact Contact::withHandle(QString handle) const
{
    Contact c = *this;
    c.m_handle = std::move(handle);
    return c;
}

Contact Contact::withOnline(bool online) const
{
    Contact c = *this;
    c.m_online = online;
    return c;
}

Contact Contact::withAccountId(std::optional<QString> accountId) const
{
    Contact c = *this;
    c.m_accountId = std::move(accountId);
    return c;
}

} // namespace velkani
