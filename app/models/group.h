#pragma once

// Group: the metadata of a group chat (members, admins, version, pins,
// option bits, Echo channel data) with its stored JSON form. The id is fixed;
// the rest changes in place as group metadata arrives.

#include "app/models/echo_meta.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

class Group {
public:
    // Option bit: only admins may start polls.
    static constexpr qint64 kPollsAdminsOnlyBit = 1;

    Group(QString id, QString name, QStringList members, QStringList admins, qint64 epoch, QString createdBy,
        QString description = QString(), std::optional<QString> avatarPath = std::nullopt, bool ended = false,
        QStringList pins = {}, qint64 flags = 0, std::optional<EchoMeta> echo = std::nullopt);

    // "gid", "name", "members", "admins", "epoch", "by" always; "desc",
    // "avp", "ended", "pins", "flags", "echo" only when they hold something.
    Json toJson() const;

    static QString convIdFor(const QString& groupId) { return QStringLiteral("g:") + groupId; }
    QString convId() const { return convIdFor(m_id); }

    bool isMember(const QString& accountId) const { return m_members.contains(accountId); }
    bool isAdmin(const QString& accountId) const { return m_admins.contains(accountId); }
    // The members without every entry equal to `accountId`, order kept.
    QStringList othersExcept(const QString& accountId) const;

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QStringList& members() const { return m_members; }
    const QStringList& admins() const { return m_admins; }
    qint64 epoch() const { return m_epoch; }
    const QString& createdBy() const { return m_createdBy; }
    const QString& description() const { return m_description; }
    const std::optional<QString>& avatarPath() const { return m_avatarPath; }
    bool ended() const { return m_ended; }
    const QStringList& pins() const { return m_pins; }
    qint64 flags() const { return m_flags; }
    const std::optional<EchoMeta>& echo() const { return m_echo; }
    bool pollsAdminsOnly() const { return (m_flags & kPollsAdminsOnlyBit) != 0; }

    void setName(QString v) { m_name = std::move(v); }
    void setMembers(QStringList v) { m_members = std::move(v); }
    void setAdmins(QStringList v) { m_admins = std::move(v); }
    void setEpoch(qint64 v) { m_epoch = v; }
    void setCreatedBy(QString v) { m_createdBy = std::move(v); }
    void setDescription(QString v) { m_description = std::move(v); }
    void setAvatarPath(std::optional<QString> v) { m_avatarPath = std::move(v); }
    void setEnded(bool v) { m_ended = v; }
    void setPins(QStringList v) { m_pins = std::move(v); }
    void setFlags(qint64 v) { m_flags = v; }
    void setEcho(std::optional<EchoMeta> v) { m_echo = std::move(v); }
    // Sets or clears bit 0 of the flags; the other bits stay.
    void setPollsAdminsOnly(bool on);

    bool operator==(const Group&) const = default;

private:
    QString m_id;
    QString m_name;
    QStringList m_members;
    QStringList m_admins;
    qint64 m_epoch;
    QString m_createdBy;
    QString m_description;
    std::optional<QString> m_avatarPath;
    bool m_ended;
    QStringList m_pins;
    qint64 m_flags;
    std::optional<EchoMeta> m_echo;
};

} // namespace velkani
