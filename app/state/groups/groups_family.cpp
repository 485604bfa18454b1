/*
 * Joins the parts of the groups family and passes each call to the part that does the work. The
 * user's changes go to the admin part, which also holds the one refusal sentence that groupOpError
 * reads. Bringing a group into an Echo is the exception: it runs through a free function, and its
 * outcome is copied into that same sentence here.
 */
#include "app/state/groups/groups_family.h"

#include "app/state/groups/echo_cascade.h"

namespace velkani {

// Members are built in the order the header declares them, not in the order written here. m_echo
// and m_metadata must stay declared before m_adoption and m_inbound, which receive them, and
// m_changes before m_creation and m_admin, whose initializers in the header use it.
GroupsFamily::GroupsFamily(GroupsHooks hooks)
    : m_metadata(std::move(hooks.metadata)), m_adoption(std::move(hooks.adoption), m_metadata, m_echo),
      m_inbound(std::move(hooks.inbound), std::move(hooks.inboundSeams), m_metadata, m_adoption, m_echo),
      m_changes(std::move(hooks.changes))
{
}

QList<Conversation> GroupsFamily::groupEligibleContacts() const
{
    return m_creation.eligibleContacts();
}

QList<Conversation> GroupsFamily::groupAddEligibleContacts(const Conversation& conversation) const
{
    return m_admin.addEligibleContacts(conversation);
}

QCoro::Task<std::optional<Conversation>> GroupsFamily::createGroup(QString name, QStringList accountIds)
{
    return m_admin.create(std::move(name), std::move(accountIds));
}

const QString& GroupsFamily::groupOpError() const
{
    return m_admin.error();
}

void GroupsFamily::setGroupOpError(QString sentence)
{
    m_admin.setError(std::move(sentence));
}

// This coroutine and the similar ones below contain no co_await, so the change is complete and its
// result known without a wait.
QCoro::Task<bool> GroupsFamily::groupRename(Conversation conversation, QString name)
{
    co_return m_admin.rename(conversation, name);
}

QCoro::Task<bool> GroupsFamily::groupLeave(Conversation conversation)
{
    co_return m_admin.leave(conversation);
}

QCoro::Task<bool> GroupsFamily::groupDissolve(Conversation conversation)
{
    co_return m_admin.dissolve(conversation);
}

QCoro::Task<bool> GroupsFamily::groupSetPollsAdminsOnly(Conversation conversation, bool on)
{
    co_return m_admin.setPollsAdminsOnly(conversation, on);
}

QCoro::Task<bool> GroupsFamily::groupRemoveMember(Conversation conversation, QString accountId)
{
    co_return m_admin.removeMember(conversation, accountId);
}

QCoro::Task<bool> GroupsFamily::groupDemote(Conversation conversation, QString accountId)
{
    co_return m_admin.demote(conversation, accountId);
}

QCoro::Task<bool> GroupsFamily::groupPromote(Conversation conversation, QString accountId)
{
    co_return m_admin.promote(conversation, accountId);
}

QCoro::Task<bool> GroupsFamily::groupAddMembers(Conversation conversation, QStringList accountIds)
{
    co_return m_admin.addMembers(conversation, accountIds);
}

QCoro::Task<bool> GroupsFamily::groupSetDescription(Conversation conversation, QString text)
{
    co_return m_admin.setDescription(conversation, text);
}

QCoro::Task<bool> GroupsFamily::groupSetAvatar(Conversation conversation, QByteArray jpeg)
{
    // Hands on the task of the admin part itself, so unlike its neighbours this change may still
    // be running when the call returns.
    return m_admin.setAvatar(std::move(conversation), std::move(jpeg));
}

QCoro::Task<bool> GroupsFamily::groupPin(Conversation conversation, Message message, bool pin)
{
    co_return m_admin.pin(conversation, message, pin);
}

QString GroupsFamily::_newGid()
{
    return GroupCreation::newGroupId();
}

QList<Conversation> GroupsFamily::echoConvos() const
{
    const QList<Conversation>* all = m_changes.conversations();
    // Without a conversation list the answer is empty, the same as for a list without Echoes.
    return all ? echoConversations(*all) : QList<Conversation>();
}

QCoro::Task<bool> GroupsFamily::cascadeEcho(Conversation group, Conversation echo)
{
    // Cleared first, so the sentence of an earlier refusal does not stand while this change runs.
    m_admin.setError({});
    const CascadeOutcome outcome = cascadeGroupIntoEcho(m_changes, group, echo);
    m_admin.setError(outcome.refusal);
    // Listeners hear of it only when something was sent; a refusal is seen through the result and
    // the sentence.
    if (outcome.sent)
        m_changes.notify();
    co_return outcome.sent;
}

} // namespace velkani
