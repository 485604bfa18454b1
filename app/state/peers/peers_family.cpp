/*
 * Passes each contact and request operation straight to the contact book and returns the book's
 * own task, so these wrappers add no check, wait or state of their own. Only the label of a group
 * member is put together here, from what the hooks answer at the moment of the call.
 */
#include "app/state/peers/peers_family.h"

#include "app/state/common/stored_collections.h"
#include "app/state/groups/group_sender_label.h"

namespace velkani {

// The contact book and the peer controls are built from m_hooks by their member initialisers, so
// m_hooks must stay declared before both.
PeersFamily::PeersFamily(PeersHooks hooks) : m_hooks(std::move(hooks))
{
}

QCoro::Task<std::optional<QString>> PeersFamily::addContact(
    QString nickname, QString handle, std::optional<QString> accountId)
{
    return m_book.addContact(std::move(nickname), std::move(handle), std::move(accountId));
}

QCoro::Task<std::optional<QString>> PeersFamily::addContactFromInvite(VelkaniInvite invite, QString nickname)
{
    return m_book.addContactFromInvite(std::move(invite), std::move(nickname));
}

QCoro::Task<bool> PeersFamily::_adoptLabelOnly(QString accountId, QString label)
{
    return m_book.adoptLabelOnly(std::move(accountId), std::move(label));
}

QCoro::Task<std::optional<QString>> PeersFamily::renameContact(Conversation conversation, QString name)
{
    return m_book.renameContact(std::move(conversation), std::move(name));
}

QCoro::Task<> PeersFamily::blockRequest(Conversation conversation)
{
    return m_book.blockRequest(std::move(conversation));
}

QCoro::Task<> PeersFamily::deleteRequest(Conversation conversation)
{
    return m_book.deleteRequest(std::move(conversation));
}

QString PeersFamily::groupSenderLabel(const std::optional<QString>& accountId) const
{
    if (!accountId)
        return {};
    // Before the database opens there is no list, and the label is worked out with an empty one.
    const std::optional<QList<Conversation>>& conversations = m_hooks.conversations();
    return velkani::groupSenderLabel(*accountId, m_hooks.accountId(), m_hooks.collections().peerHandles,
        conversations ? *conversations : QList<Conversation>());
}

} // namespace velkani
