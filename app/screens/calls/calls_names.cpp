/*
 * Finds the chat behind a call's or a recording's peer among the loaded conversations and asks the
 * contacts for its display label. While no conversations are loaded the names come back empty,
 * just as for a peer without a chat, so a caller cannot tell the two cases apart.
 */
#include "app/screens/calls/calls_names.h"

#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

namespace velkani {

std::optional<Conversation> callChatOf(AppState& state, const QString& peer)
{
    const QList<Conversation>* chats = state.loadedConversations();
    if (!chats)
        return std::nullopt;
    const bool group = peer.startsWith(u"g:");
    for (const Conversation& chat : *chats) {
        if (group ? chat.contact().id() == peer : chat.contact().accountId() == peer)
            return chat;
    }
    return std::nullopt;
}

QString callNameOf(AppState& state, const CallLogEntry& entry)
{
    const std::optional<Conversation> chat = callChatOf(state, entry.peer);
    return chat ? state.contacts().contactDisplay(*chat) : QString();
}

QString recordingHandle(AppState& state, const Json& entry)
{
    const auto peer = entry.find("peer");
    const QList<Conversation>* chats = state.loadedConversations();
    // Tested from left to right: the iterator is compared with end() before it is read, and the
    // chats pointer is checked before it is used below.
    if (peer == entry.end() || !peer->is_string() || !chats)
        return {};
    const std::optional<Conversation> chat
        = OwnDevices::findConnected(*chats, QString::fromStdString(peer->get<std::string>()));
    return chat ? state.contacts().contactDisplay(*chat) : QString();
}

} // namespace velkani
