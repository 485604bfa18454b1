// The state's group administration facade: creating a group and changing it
// afterwards, the work of the group admin (group_admin.h).

#include "app/state/app_state.h"
#include "app/state/chats/home_families.h"
#include "app/state/groups/group_admin.h"
#include "app/state/groups/group_creation.h"

namespace velkani {

// Builds the admin on first use and returns the same one afterwards, so a refusal kept in it can
// still be read after the operation has ended.
GroupAdmin& AppState::groupAdmin()
{
    if (!m_groupAdmin)
        m_groupAdmin = std::make_unique<GroupAdmin>(*this);
    return *m_groupAdmin;
}

QString AppState::_newGid() const
{
    return GroupCreation::newGroupId();
}

QList<Conversation> AppState::groupEligibleContacts() const
{
    return m_home->groups.eligibleContacts();
}

// Not const, because asking may create the admin.
QList<Conversation> AppState::groupAddEligibleContacts(const Conversation& conversation)
{
    return groupAdmin().addEligibleContacts(conversation);
}

// Hands back the admin's own task, with the name and ids moved into it.
QCoro::Task<std::optional<Conversation>> AppState::createGroup(QString name, QStringList accountIds)
{
    return groupAdmin().create(std::move(name), std::move(accountIds));
}

// A const call cannot create the admin, so before first use the error is a static empty string;
// being static, it stays valid behind the returned reference.
const QString& AppState::groupOpError() const
{
    static const QString none;
    return m_groupAdmin ? m_groupAdmin->error() : none;
}

// The admin's rename is an ordinary call that never suspends. The change and any refusal sentence
// are therefore in place when the task completes, while the store write and the broadcast may
// still be running.
QCoro::Task<bool> AppState::groupRename(Conversation conversation, QString name)
{
    co_return groupAdmin().rename(conversation, name);
}

QCoro::Task<bool> AppState::groupLeave(Conversation conversation)
{
    co_return groupAdmin().leave(conversation);
}

// True means the end was applied and its broadcast started, not that members have received it.
QCoro::Task<bool> AppState::groupDissolve(Conversation conversation)
{
    co_return groupAdmin().dissolve(conversation);
}

QCoro::Task<bool> AppState::groupSetPollsAdminsOnly(Conversation conversation, bool on)
{
    co_return groupAdmin().setPollsAdminsOnly(conversation, on);
}

QCoro::Task<bool> AppState::groupRemoveMember(Conversation conversation, QString accountId)
{
    co_return groupAdmin().removeMember(conversation, accountId);
}

QCoro::Task<bool> AppState::groupDemote(Conversation conversation, QString accountId)
{
    co_return groupAdmin().demote(conversation, accountId);
}

QCoro::Task<bool> AppState::groupPromote(Conversation conversation, QString accountId)
{
    co_return groupAdmin().promote(conversation, accountId);
}

QCoro::Task<bool> AppState::groupAddMembers(Conversation conversation, QStringList accountIds)
{
    co_return groupAdmin().addMembers(conversation, accountIds);
}

QCoro::Task<bool> AppState::groupSetDescription(Conversation conversation, QString text)
{
    co_return groupAdmin().setDescription(conversation, text);
}

// Setting the photo is a coroutine in the admin itself, unlike its neighbours here, so its task is
// returned directly and the image bytes are moved along instead of copied.
QCoro::Task<bool> AppState::groupSetAvatar(Conversation conversation, QByteArray jpeg)
{
    return groupAdmin().setAvatar(std::move(conversation), std::move(jpeg));
}

QCoro::Task<bool> AppState::groupPin(Conversation conversation, Message message, bool pin)
{
    co_return groupAdmin().pin(conversation, message, pin);
}

} // namespace velkani
