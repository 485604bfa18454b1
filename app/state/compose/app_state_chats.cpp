// The chats family built over the state: what the header reads of the peers'
// statuses, the sessions and the account; what the message list's pages
// read and change of the loaded chats; what the exports read of the
// messages, the contacts, the media permissions and the chats' timers, and
// the share sheet they hand files to; what the pins and circles keep in the
// state's stored collections and the chat list they read; the marks' sets
// and the controls that tell the peer; the call log and the settings the
// home shell's marks and the chat list's preferences change (chats_hooks.h).

#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/platform/share_sheet.h"
#include "app/state/chats/family/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/family/inbound_family.h"
#include "app/state/media/media_family.h"
#include "app/state/send/family/send_family.h"

namespace velkani {

ChatsFamily& AppState::chats() const
{
    if (!m_chats) {
        auto* state = const_cast<AppState*>(this);
        m_chats = std::make_unique<ChatsFamily>(ChatsHooks {
            .exports = {
                .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
                .store = m_store,
                .contactDisplay
                = [state](const Conversation& conversation) { return state->contacts().contactDisplay(conversation); },
                .media = [state]() -> MediaFamily& { return state->media(); },
                .disappearForId = [state](const QString& chatId) { return state->disappearForId(chatId); },
                .shareThroughSheet =
                    [state](QString path, QString mime) {
                        ShareRequest request { QString(), path.section(u'/', -1), { ShareFile { path, mime, true } } };
                        return shareThroughSheet(state, std::move(request));
                    },
            },
            .header = {
                .peerStatus = [state](const QString& accountId) -> std::optional<QString> {
                    const auto found = state->m_collections.peerStatuses.find(accountId);
                    if (found == state->m_collections.peerStatuses.end())
                        return std::nullopt;
                    return found->second;
                },
                .postQuantumWith =
                    [state](const std::optional<QString>& accountId) {
                        return state->inbound().inboundLayer().status.postQuantumWith(accountId);
                    },
                .accountId = [state] { return state->m_values.accountId; },
            },
            .list = {
                .loadedConversation
                = [state](const QString& contactId) { return state->loadedConversation(contactId); },
                .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
                .messageOrder = [state] { return state->settings().display.messageOrder; },
                .notify = [state] { state->notifyListeners(); },
            },
            .organise = {
                .collections = [state]() -> StoredCollections& { return state->m_collections; },
                .pins = [state]() -> std::map<QString, QSet<QString>>& { return state->m_maps.pins; },
                .safetyMuted = [state]() -> QSet<QString>& { return state->m_settings.safety.mutedChats; },
                .store = m_store,
                .chatConversations = [state] { return state->chatConversations(); },
                .notify = [state] { state->notifyListeners(); },
                .sendControl = [state](Conversation to,
                                   Json ctl) { return state->send()._sendControl(std::move(to), std::move(ctl)); },
                .selfSyncSent = [state](QString peer,
                                    Json map) { return state->send()._selfSyncSent(std::move(peer), std::move(map)); },
            },
            .home = {
                .backed = [state]() -> StoreBackedState& { return state->m_backed; },
                .settings = [state]() -> UserSettings& { return state->m_settings; },
                .store = m_store,
                .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
                .notify = [state] { state->notifyListeners(); },
            },
        });
    }
    return *m_chats;
}

} // namespace velkani
