#pragma once

// The groups family as the screens and the other families reach it
// (state.groups()): signed group metadata, its adoption and inbound group
// messages, which share the Echo links, and the user's own changes:
// starting a group, administering it and bringing it into an Echo. Every
// refusal of a change leaves its sentence in groupOpError. Built by the
// state over its hooks. Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/state/groups/group_admin.h"
#include "app/state/groups/group_creation.h"
#include "app/state/groups/group_echo_links.h"
#include "app/state/groups/groups_hooks.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class GroupsFamily {
public:
    explicit GroupsFamily(GroupsHooks hooks);
    GroupsFamily(const GroupsFamily&) = delete;
    GroupsFamily& operator=(const GroupsFamily&) = delete;

    GroupMetadata& metadata() { return m_metadata; }
    GroupAdoption& adoption() { return m_adoption; }
    GroupInbound& inbound() { return m_inbound; }
    // The attune requests waiting for their group, the Echoes faded from in
    // this run and the tag source.
    GroupEchoLinks& echoLinks() { return m_echo; }

    // Linked contacts that are no group, not the official account, not blocked.
    QList<Conversation> groupEligibleContacts() const;
    // The contacts groupEligibleContacts gives that are not yet members.
    QList<Conversation> groupAddEligibleContacts(const Conversation& conversation) const;
    // The new group's conversation; none with the refusal in groupOpError.
    QCoro::Task<std::optional<Conversation>> createGroup(QString name, QStringList accountIds);
    const QString& groupOpError() const;
    // Other group settings (the disappearing timer) report their refusals here too.
    void setGroupOpError(QString sentence);

    // Changes to a group by the user (group_admin.h): each returns false when
    // refused, with the sentence in groupOpError when there is one.
    QCoro::Task<bool> groupRename(Conversation conversation, QString name);
    QCoro::Task<bool> groupLeave(Conversation conversation);
    QCoro::Task<bool> groupDissolve(Conversation conversation);
    QCoro::Task<bool> groupSetPollsAdminsOnly(Conversation conversation, bool on);
    QCoro::Task<bool> groupRemoveMember(Conversation conversation, QString accountId);
    QCoro::Task<bool> groupDemote(Conversation conversation, QString accountId);
    QCoro::Task<bool> groupPromote(Conversation conversation, QString accountId);
    QCoro::Task<bool> groupAddMembers(Conversation conversation, QStringList accountIds);
    QCoro::Task<bool> groupSetDescription(Conversation conversation, QString text);
    QCoro::Task<bool> groupSetAvatar(Conversation conversation, QByteArray jpeg);
    QCoro::Task<bool> groupPin(Conversation conversation, Message message, bool pin);
    // A new group id: 16 random bytes, base64url without padding.
    static QString _newGid();

    // The conversations whose group carries Echo metadata (echo_cascade.h).
    QList<Conversation> echoConvos() const;
    // Asks every member of the plain, running group to attune to the Echo;
    // admins only. False when refused, with the sentence in groupOpError
    // when there is one.
    QCoro::Task<bool> cascadeEcho(Conversation group, Conversation echo);

private:
    GroupEchoLinks m_echo;
    GroupMetadata m_metadata;
    GroupAdoption m_adoption;
    GroupInbound m_inbound;
    const GroupChangeSources m_changes;
    GroupCreation m_creation { m_changes };
    GroupAdmin m_admin { m_changes, m_creation, m_adoption };
};

} // namespace velkani
