// Contacts, requests, blocks and protection: the facade over contact_book.h
// and block_rules.h.
#include "app/state/app_state.h"

#include "app/state/group_sender_label.h"
#include "app/state/message_action_families.h"

namespace velkani {

QCoro::Task<std::optional<QString>> AppState::addContact(
    QString nickname, QString handle, std::optional<QString> accountId)
{
    Q_UNUSED(nickname);
    Q_UNUSED(handle);
    Q_UNUSED(accountId);
    co_return std::nullopt;
}

QCoro::Task<bool> AppState::_adoptLabelOnly(QString accountId, QString label)
{
    Q_UNUSED(accountId);
    Q_UNUSED(label);
    co_return false;
}

QCoro::Task<std::optional<QString>> AppState::renameContact(Conversation conversation, QString name)
{
    Q_UNUSED(conversation);
    Q_UNUSED(name);
    co_return std::nullopt;
}

// A missing account id gives an empty string. For a present one the free function of the same name
// builds the label from the user's own id, the peer handles and the loaded conversations.
QString AppState::groupSenderLabel(const std::optional<QString>& accountId) const
{
    if (!accountId)
        return {};
    // The namespace must be spelled out, since the bare name would find this member first. A list
    // that is not loaded goes in as an empty one, leaving the label to the ids and handles.
    return velkani::groupSenderLabel(*accountId, m_values.accountId, m_collections.peerHandles,
        m_conversations ? *m_conversations : QList<Conversation>());
}

QCoro::Task<> AppState::blockRequest(Conversation conversation)
{
    Q_UNUSED(conversation);
    co_return;
}

QCoro::Task<> AppState::deleteRequest(Conversation conversation)
{
    Q_UNUSED(conversation);
    co_return;
}

void AppState::setBlocked(const QString& accountId, bool on)
{
    Q_UNUSED(accountId);
    Q_UNUSED(on);
}

void AppState::setBlockFlag(const QString& accountId, int bits, bool on)
{
    Q_UNUSED(accountId);
    Q_UNUSED(bits);
    Q_UNUSED(on);
}

// True on a full block, or when the flags are exactly 7, that is 1 + 2 + 4. Flags of 6 therefore
// give true for both audio and video below but false here.
bool AppState::blocksEverything(const QString& accountId) const
{
    return isBlocked(accountId) || flagsFor(accountId) == 7;
}

// Audio is the bit worth 2, tested on its own: flags of 3 (1 + 2) give true, flags of 5 (1 + 4)
// give false. A full block answers true before the flags are looked at.
bool AppState::blocksAudio(const QString& accountId) const
{
    return isBlocked(accountId) || (flagsFor(accountId) & 2) != 0;
}

// Video is the bit worth 4, so flags of 5 give true here and flags of 3 give false.
bool AppState::blocksVideo(const QString& accountId) const
{
    return isBlocked(accountId) || (flagsFor(accountId) & 4) != 0;
}

void AppState::clearAllBlocks(const QString& accountId)
{
    Q_UNUSED(accountId);
}

void AppState::setProtectOutgoing(const Conversation& conversation, bool on)
{
    Q_UNUSED(conversation);
    Q_UNUSED(on);
}

void AppState::setProtectByHand(const Conversation& conversation, bool on)
{
    Q_UNUSED(conversation);
    Q_UNUSED(on);
}

// A missing id counts as not protected, and testing it first keeps the dereference from touching
// an empty optional.
bool AppState::isProtectedByMe(const std::optional<QString>& accountId) const
{
    return accountId && m_collections.protectedByMe.contains(*accountId);
}

QCoro::Task<> AppState::setProtectAll(bool on)
{
    Q_UNUSED(on);
    co_return;
}

void AppState::_inheritProtectDefault(const Conversation& conversation)
{
    Q_UNUSED(conversation);
}

} // namespace velkani
