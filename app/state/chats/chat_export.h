#pragma once

// A chat taken out of the app, written into the private
// temporary folder (chat_export_files.h) for the user to hand on:
//  - the transcript, plain UTF-8 text for reading: a header, then one line
//    per message, oldest first; deleted and view-once messages give no
//    line, and a received message whose sender forbade saving gives a
//    placeholder line instead of its content;
//  - the archive, "VLKC1" and a line feed, then the chat's JSON document
//    (every stored message, deleted and view-once ones included) sealed
//    under the account's backup key (backup_key.h), which the backup
//    import opens again on this account only.
// Main thread only.

#include "app/models/conversation.h"
#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class DisappearingTimers;

class ChatExport {
public:
    ChatExport() = delete;

    static constexpr QByteArrayView kArchiveMagic = "VLKC1\n";

    // The transcript's path; none without the temporary folder or when the
    // file could not be written. Logs "msg"/"export_chat" {count}.
    static QCoro::Task<std::optional<QString>> transcript(
        const ChatExportSources& sources, LifeToken::Watch life, Conversation conversation);
    // The archive's path; none without a recovery phrase or the temporary
    // folder, or on a failure (logged "backup"/"chat_export_fail").
    // `backupKeyFor` derives the sealing key of the phrase; `timers` give
    // the chat's disappearing timer the archive keeps.
    static QCoro::Task<std::optional<QString>> archive(const ChatExportSources& sources,
        const DisappearingTimers& timers, LifeToken::Watch life, Conversation conversation,
        std::function<QCoro::Task<QString>(QString phrase)> backupKeyFor);

private:
    // The transcript's text and its number of message lines.
    static std::pair<QString, int> transcriptText(
        const ChatExportSources& sources, const QString& label, const QList<Message>& messages, qint64 nowMs);
    // The archive's JSON document of the chat.
    static QByteArray archiveDocument(
        const DisappearingTimers& timers, const Contact& contact, const QList<Message>& messages, qint64 nowMs);
};

} // namespace velkani
