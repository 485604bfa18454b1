// Contacts, requests, blocks and protection: the facade over contact_book.h
// and block_rules.h.
#include "app/state/app_state.h"

#include "app/state/groups/group_sender_label.h"
#include "app/state/message_action_families.h"

namespace velkani {

// Passes contact, request, block and protection calls on to actions().contacts and
// actions().blocks, where the rules are kept. Methods returning a task hand back the
// collaborator's own task, so awaiting it waits for the real work and yields its result. The
// queries on labels, blocks and protection are answered here from the state's current values.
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

QString AppState::contactDisplay(const Conversation& conversation) const
{
    return ContactBook::displayLabel(conversation.contact(), m_collections.renamedContacts, m_collections.peerHandles);
}

QString AppState::groupSenderLabel(const std::optional<QString>& accountId) const
{
    if (!accountId)
        return {};
    // Before the conversations are loaded an empty list is passed, so the label must then come
    // from the ids and handles alone.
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

void AppState::setBlocked(const QString& accountId, bool on)
{
    actions().blocks.setBlocked(accountId, on);
}

void AppState::setBlockFlag(const QString& accountId, int bits, bool on)
{
    actions().blocks.setBlockFlag(accountId, bits, on);
}

bool AppState::blocksEverything(const QString& accountId) const
{
    // The flags must equal kEverything exactly; an account with only some of its bits set is not
    // counted as fully blocked.
    return isBlocked(accountId) || flagsFor(accountId) == BlockRules::kEverything;
}

bool AppState::blocksAudio(const QString& accountId) const
{
    // A full block has to be tested on its own, because BlockRules::setBlocked erases the
    // account's flags when it blocks, and the flags alone would then say that audio is allowed.
    return isBlocked(accountId) || (flagsFor(accountId) & BlockRules::kAudio) != 0;
}

bool AppState::blocksVideo(const QString& accountId) const
{
    return isBlocked(accountId) || (flagsFor(accountId) & BlockRules::kVideo) != 0;
}

void AppState::clearAllBlocks(const QString& accountId)
{
    actions().blocks.clearAllBlocks(accountId);
}

void AppState::setProtectOutgoing(const Conversation& conversation, bool on)
{
    actions().blocks.setProtectOutgoing(conversation, on);
}

// Besides changing the protection, this marks the account as set by hand, so a later setProtectAll
// leaves it alone. setProtectOutgoing changes it without that mark.
void AppState::setProtectByHand(const Conversation& conversation, bool on)
{
    actions().blocks.setProtectByHand(conversation, on);
}

bool AppState::isProtectedByMe(const std::optional<QString>& accountId) const
{
    // A missing account id counts as not protected.
    return accountId && m_collections.protectedByMe.contains(*accountId);
}

QCoro::Task<> AppState::setProtectAll(bool on)
{
    return actions().blocks.setProtectAll(on);
}

void AppState::_inheritProtectDefault(const Conversation& conversation)
{
    actions().blocks.inheritProtectDefault(conversation);
}

} // namespace velkani
