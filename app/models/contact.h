#pragma once

// Contact: the partner of a conversation. Immutable; a change builds a new
// Contact. The id tells the kind: "g:" + group id a group, "f:" + id a Focus
// collection, "saved-self" the note-to-self chat, anything else a person.

#include <QString>

#include <optional>

namespace velkani {

class Contact {
public:
    static inline const QString kSavedSelfId = QStringLiteral("saved-self");

    Contact(QString id, QString nickname, QString handle, bool online = false,
        std::optional<QString> accountId = std::nullopt, bool demo = false);

    const QString& id() const { return m_id; }
    const QString& nickname() const { return m_nickname; }
    const QString& handle() const { return m_handle; }
    bool online() const { return m_online; }
    const std::optional<QString>& accountId() const { return m_accountId; }
    bool demo() const { return m_demo; }

    bool isGroup() const { return m_id.startsWith(u"g:"); }
    bool isFocus() const { return !isGroup() && m_id.startsWith(u"f:"); }
    bool isSaved() const { return m_id == kSavedSelfId; }

    QString initials() const { return initialsOf(m_nickname); }
    // "?" for a blank name; two letters of a single word; else the first
    // letters of the first and last words; upper-cased (UTF-16 code units).
    static QString initialsOf(const QString& name);

    Contact withNickname(QString nickname) const;
    Contact withHandle(QString handle) const;
    Contact withOnline(bool online) const;
    Contact withAccountId(std::optional<QString> accountId) const;

    bool operator==(const Contact&) const = default;

private:
    QString m_id;
    QString m_nickname;
    QString m_handle;
    bool m_online;
    std::optional<QString> m_accountId;
    bool m_demo;
};

} // namespace velkani
