/*
 * Answers the chat family's questions and requests by passing them to the hooks, the pager, the
 * header rules and the export helpers. It adds what those need from the family: the account id,
 * the message order, the life watch or the backup key. Tasks are returned as they are, without
 * being awaited here.
 */
#include "app/state/chats/family/chats_family.h"

#include "app/backup/backup_key.h"
#include "app/state/chats/family/chat_export.h"
#include "app/state/chats/family/chat_export_downloads.h"
#include "app/state/chats/family/chat_header_rules.h"

namespace velkani {

std::optional<QString> ChatsFamily::statusOf(const std::optional<QString>& accountId) const
{
    if (!accountId)
        return std::nullopt;
    return m_hooks.header.peerStatus(*accountId);
}

std::optional<bool> ChatsFamily::postQuantumWith(const std::optional<QString>& accountId)
{
    return m_hooks.header.postQuantumWith(accountId);
}

QCoro::Task<int> ChatsFamily::loadOlderMessages(QString contactId)
{
    return m_olderPages.loadOlder(std::move(contactId));
}

qint64 ChatsFamily::orderTime(const Message& message) const
{
    // The key depends on the message order in force at the call, so keys taken under different
    // orders should not be compared.
    return MessageClock::keyOf(message, m_hooks.list.messageOrder());
}

bool ChatsFamily::circleEligible(const Conversation& conversation) const
{
    // The qualifier is needed: an unqualified call would find this method itself and recurse
    // without end.
    return velkani::circleEligible(conversation);
}

bool ChatsFamily::groupCanSetDisappear(const Conversation& conversation) const
{
    return velkani::groupCanSetDisappear(conversation, m_hooks.header.accountId());
}

QCoro::Task<std::optional<QString>> ChatsFamily::exportChatTranscript(Conversation conversation)
{
    return ChatExport::transcript(m_hooks.exports, m_life.watch(), std::move(conversation));
}

QCoro::Task<std::optional<QString>> ChatsFamily::exportChatArchive(Conversation conversation)
{
    // The callback captures `this` and may run after a suspension; the life watch passed beside it
    // is what tells the export whether the family still exists.
    return ChatExport::archive(m_hooks.exports, m_life.watch(), std::move(conversation),
        [this](QString phrase) { return _backupKeyFor(std::move(phrase)); });
}

QCoro::Task<std::optional<QString>> ChatsFamily::exportTextToDownloads(QString fileName, QString text)
{
    return DownloadsText::write(m_life.watch(), std::move(fileName), std::move(text));
}

QCoro::Task<bool> ChatsFamily::shareExport(QString path, QString mime)
{
    return m_hooks.exports.shareThroughSheet(std::move(path), std::move(mime));
}

QCoro::Task<QString> ChatsFamily::_backupKeyFor(QString phrase)
{
    // Uses the same store as the exports.
    return BackupKey::forPhrase(m_hooks.exports.store, std::move(phrase));
}

} // namespace velkani
