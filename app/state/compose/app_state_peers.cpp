// The peers family built over the state: what the contact book and the
// peer controls read and ask of the state and its placement (peers_hooks.h).

#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/peers/peers_family.h"

namespace velkani {

// Lets the contact book and the peer controls work directly on the state's chats, collections and
// settings, and reach the families they depend on. The family is built on the first call and kept
// in m_peers. Many hooks return references, so a change made by the peers code is at once the
// state's own; others, such as listByReceived, work out a fresh answer at each call. Requests,
// notices and message order come from the placement, while call signals and recovery shares are
// passed on to the calls and backup families.
PeersFamily& AppState::peers() const
{
    // The build happens once; later calls skip it and return the same object, which keeps earlier
    // references valid.
    if (!m_peers) {
        // Hooks such as savePreAuth and deleteConversation change the state, so the const of this
        // accessor is cast away for them.
        auto* state = const_cast<AppState*>(this);
        // The conversations hook hands over the optional itself, where other families get a
        // pointer that may be null. Code using it must check that the list is loaded before
        // reading it. The store, by contrast, is passed as a field when the family is built and is
        // not asked for again.
        m_peers = std::make_unique<PeersFamily>(PeersHooks {
            .account = [state]() -> AccountFamily& { return state->account(); },
            .contacts = [state]() -> ContactsFamily& { return state->contacts(); },
            .inbound = [state]() -> InboundFamily& { return state->inbound(); },
            .send = [state]() -> SendFamily& { return state->send(); },
            .accountId = [state] { return state->m_values.accountId; },
            .settings = m_store,
            .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
            .conversations = [state]() -> std::optional<QList<Conversation>>& { return state->m_conversations; },
            .collections = [state]() -> StoredCollections& { return state->m_collections; },
            .backed = [state]() -> StoreBackedState& { return state->m_backed; },
            .maps = [state]() -> RestoredMaps& { return state->m_maps; },
            .userSettings = [state]() -> UserSettings& { return state->m_settings; },
            .nextLocalId = [state](QStringView prefix) { return state->ids().nextLocalId(prefix); },
            .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
            .listByReceived = [state] { return state->m_placement.order == MessageOrder::received; },
            .isBlocked = [state](const std::optional<QString>& account) { return state->isBlocked(account); },
            .isRequest = [state](const std::optional<QString>& account) { return state->isRequest(account); },
            .pendingRequests = [state]() -> QSet<QString>& { return state->m_placement.pendingRequests; },
            .saveRequests = [state] { return state->m_placement.saveRequests(); },
            .insertSystemNotice
            = [state](Conversation& chat,
                  const QString& text) { return state->m_placement.insertSystemNotice(chat, text); },
            .savePreAuth = [state] { return state->_savePreAuth(); },
            .saveDisappearing = [state] { return state->_saveDisappearingMap(); },
            .deleteConversation
            = [state](Conversation conversation) { return state->chats().deleteConversation(std::move(conversation)); },
            .dispatchCall
            = [state](const QString& from, Json signal) { state->calls().dispatchCallCtl(from, std::move(signal)); },
            .sendCallCtl
            = [state](const QString& peer, const Json& signal) { state->calls()._sendCallCtl(peer, signal); },
            .recoveryShare =
                [state](QString peer, QString conversationId, Json ctl) {
                    // The result of applying the share is returned to the caller, unlike the two
                    // call hooks above, which drop whatever the calls family returns.
                    return state->backup().shares().apply(std::move(peer), std::move(conversationId), std::move(ctl));
                },
            .notify = [state] { state->notifyListeners(); },
        });
    }
    // The pointer is set on both paths by now, so it can be dereferenced without another test.
    return *m_peers;
}

} // namespace velkani
