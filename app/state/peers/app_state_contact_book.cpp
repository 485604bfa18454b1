// The contact book and the requests: the facade over contact_book.h, which
// stays with the state since it walks the loaded conversations and drives
// sends, the handle learning and conversation deletes of other families.
#include "app/state/app_state.h"

#include "app/state/groups/group_sender_label.h"
#include "app/state/message_action_families.h"

namespace velkani {

QCoro::Task<std::optional<QString>> AppState::addContact(
    QString nickname, QString handle, std::optional<QString> accountId)
{
    return actions().contacts.addContact(std::move(nickname), std::move(handle), std::move(accountId));
}

QCoro::Task<bool> AppState::_adoptLabelOnly(QString accountId, QString label)
{
    return actions().contacts.adoptLabelOnly(std::move(accountId), std::move(label));
}

QCoro::Task<std::optional<QString>> AppState::renameContact(Conversation conversation, QString name)
{
    return actions().contacts.renameContact(std::move(conversation), std::move(name));
}

QString AppState::groupSenderLabel(const std::optional<QString>& accountId) const
{
    if (!accountId)
        return {};
    return velkani::groupSenderLabel(*accountId, m_values.accountId, m_collections.peerHandles,
        m_conversations ? *m_conversations : QList<Conversation>());
}

QCoro::Task<> AppState::blockRequest(Conversation conversation)
{
    return actions().contacts.blockRequest(std::move(conversation));
}

QCoro::Task<> AppState::deleteRequest(Conversation conversation)
{
    return actions().contacts.deleteRequest(std::move(conversation));
}

} // namespace velkani
