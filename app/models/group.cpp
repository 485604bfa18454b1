/*
 * Writes group metadata to its stored JSON and answers or changes the parts that need more than
 * plain field access. Fields at their default are left out, which keeps the stored object small.
 */
#include "app/models/group.h"

namespace velkani {

namespace {

// Starts from an explicit array, so an empty list is written as [] and not as null.
Json textList(const QStringList& items)
{
    Json a = Json::array();
    for (const QString& s : items)
        a.push_back(s);
    return a;
}

} // namespace

Group::Group(QString id, QString name, QStringList members, QStringList admins, qint64 epoch, QString createdBy,
    QString description, std::optional<QString> avatarPath, bool ended, QStringList pins, qint64 flags,
    std::optional<EchoMeta> echo)
    : m_id(std::move(id)), m_name(std::move(name)), m_members(std::move(members)), m_admins(std::move(admins)),
      m_epoch(epoch), m_createdBy(std::move(createdBy)), m_description(std::move(description)),
      m_avatarPath(std::move(avatarPath)), m_ended(ended), m_pins(std::move(pins)), m_flags(flags),
      m_echo(std::move(echo))
{
}

Json Group::toJson() const
{
    Json j = Json::object();
    j["gid"] = m_id;
    j["name"] = m_name;
    j["members"] = textList(m_members);
    j["admins"] = textList(m_admins);
    j["epoch"] = m_epoch;
    j["by"] = m_createdBy;
    if (!m_description.isEmpty())
        j["desc"] = m_description;
    // Tests whether a path is set, not its length, so a path that is set but empty is still
    // written.
    if (m_avatarPath)
        j["avp"] = *m_avatarPath;
    if (m_ended)
        j["ended"] = true;
    if (!m_pins.isEmpty())
        j["pins"] = textList(m_pins);
    if (m_flags != 0)
        j["flags"] = m_flags;
    // Uses the stored form, which keeps "v", and not the form meant for other members.
    if (m_echo)
        j["echo"] = m_echo->toJson();
    return j;
}

// An account that is not a member gives back the full list.
QStringList Group::othersExcept(const QString& accountId) const
{
    QStringList others;
    for (const QString& m : m_members) {
        if (m != accountId)
            others.append(m);
    }
    return others;
}

void Group::setPollsAdminsOnly(bool on)
{
    // With flags 6, switching on gives 7 and switching off gives 6 again. If no other bit is set,
    // switching off leaves 0 and `toJson` drops "flags".
    m_flags = on ? (m_flags | kPollsAdminsOnlyBit) : (m_flags & ~kPollsAdminsOnlyBit);
}

} // namespace velkani
