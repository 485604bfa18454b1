#pragma once

// How one conversation is kept on this device: deleting it (with its files,
// Focus references, pins and the account's sessions, keeping block, request,
// verification and safety-warning state) and clearing its messages, the data
// hub's scope and the chat's labels. The local pins and the marks on chats
// and contacts are the chats family's. Main thread only.

#include "app/models/contact.h"
#include "app/models/conversation.h"
#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"

#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

class ChatMarks;
class ChatPins;

class ChatHousekeeping {
public:
    ChatHousekeeping(const ChatsHooks& hooks, ChatPins& pins, ChatMarks& marks, const LifeToken& life);

    // Never fails: a store failure is logged and the rest still runs.
    QCoro::Task<> deleteConversation(Conversation conversation);
    // Empties the chat at once; its files and rows go in the background.
    void clearChat(const Conversation& conversation);

    // The data hub limited to the contact's chat, with the Data tab asked for.
    void openDataFor(const Contact& contact);
    void clearDataScope();
    // The chat the Data tab is limited to; none for every chat.
    const std::optional<QString>& dataScope() const { return m_dataScope; }
    // Whether the Data tab was asked for since the last call; clears the request.
    bool takeNavToData() { return std::exchange(m_navToData, false); }
    // The Data tab asked for with the scope it has (a Ping's tap clears it first).
    void requestDataTab() { m_navToData = true; }

    // The store's labels of the chat and those of its loaded messages that
    // are not deleted, once each, sorted.
    QCoro::Task<QStringList> chatLabels(Conversation conversation);

private:
    // The sealed files of the chat's own media (references share their
    // source's file and are left out); none while the store is closed.
    QCoro::Task<> deleteOwnMediaFiles(QString chatId);
    QCoro::Task<> clearStored(QString chatId);
    // What this device keeps for a peer's account beyond its chat: both
    // ratchet sessions, the archive mark and the protection sets.
    QCoro::Task<> forgetAccount(QString accountId);

    const ChatsHooks& m_hooks;
    ChatPins& m_pins;
    ChatMarks& m_marks;
    const LifeToken& m_life;
    std::optional<QString> m_dataScope;
    bool m_navToData = false;
};

} // namespace velkani
