#pragma once

// What the safety family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;

struct SafetyHooks {
    // The relay account id held in memory.
    std::function<std::optional<QString>()> accountId;
    // The duress (decoy) session is active.
    std::function<bool()> decoySession;
    // The open message database.
    std::function<MessageStore&()> messageStore;
    // Whether flagged texts are blurred at all, and whether the chat's
    // warnings are muted.
    std::function<bool()> blurOn;
    std::function<bool(const QString& chatId)> warningsMutedIn;
    // Turns the chat's warnings off (a save and a log line).
    std::function<QCoro::Task<>(QString chatId)> muteWarningsIn;
    // Blocks the account as the contacts family does.
    std::function<void(const QString& accountId)> block;
    // Whether the conversation's peer protects the chat from screenshots.
    std::function<bool(const Conversation& conversation)> protectedByPeer;
    // Sends one control map to the conversation's peer.
    std::function<QCoro::Task<>(Conversation to, Json control)> sendControl;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
