// Chat exports, text into Downloads and the account's backup key: the
// facade over chat_export.h, chat_export_downloads.h and backup_key.h.
#include "app/state/app_state.h"

#include "app/backup/backup_key.h"
#include "app/state/chats/chat_export.h"
#include "app/state/chats/chat_export_downloads.h"
#include "app/state/chats/chat_export_files.h"

namespace velkani {

// Not a coroutine itself: the task goes straight back to the caller, who awaits it for the path or
// none.
QCoro::Task<std::optional<QString>> AppState::exportChatTranscript(Conversation conversation)
{
    return ChatExport::transcript(*this, std::move(conversation));
}

// Gives none when the account has no recovery phrase, because the archive's key is derived from
// it.
QCoro::Task<std::optional<QString>> AppState::exportChatArchive(Conversation conversation)
{
    return ChatExport::archive(*this, std::move(conversation));
}

QCoro::Task<std::optional<QString>> AppState::exportTextToDownloads(QString fileName, QString text)
{
    return DownloadsText::write(*this, std::move(fileName), std::move(text));
}

QCoro::Task<bool> AppState::shareExport(QString path, QString mime)
{
    return ExportFiles::handOff(this, std::move(path), std::move(mime));
}

QCoro::Task<QString> AppState::_backupKeyFor(QString phrase)
{
    // The phrase comes from the caller and is not read here; the store goes along with it to the
    // derivation.
    return BackupKey::forPhrase(m_store, std::move(phrase));
}

} // namespace velkani
