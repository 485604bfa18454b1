// The send family built over the state: what the text road, the controls
// and the own-device copies read and ask of the account, the conversations,
// the relay, the settings store and the roads other parts own
// (send_hooks.h).

#include "app/state/account/account_family.h"
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/platform/position_source.h"
#include "app/state/account/own_devices.h"
#include "app/state/groups/groups_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"

#include <QPointer>

namespace velkani {

// Builds the send family on the first call and returns that same object afterwards. Five groups of
// sources are filled first, for the account, chats, groups, roads and outbox, and then moved into
// one SendHooks beside the settings store and the notifier. The lambdas read the state when they
// are called, so a setting, account id or relay URL changed after the build is still seen. Apart
// from the message store's hook, those that reach the state hold a plain pointer, so they may run
// only while the state lives.
SendFamily& AppState::send() const
{
    if (!m_send) {
        // Hooks such as setArmNoSave and acceptRequest act on the state, so they need a non-const
        // pointer although this accessor is const.
        auto* state = const_cast<AppState*>(this);
        SendAccountSources account {
            .accountId = [state] { return state->m_values.accountId; },
            .duressActive = [state] { return state->m_values.duressActive; },
            .handle = [state] { return state->m_settings.account.handle; },
            .previewSeed = [state] { return state->m_settings.privacy.previewSeed; },
            .richPreviews = [state] { return state->m_settings.privacy.richPreviews; },
            .linkPreviews = [state] { return state->m_settings.privacy.linkPreviews; },
            .identity
            = [state]() -> const VelkaniIdentity* { return state->m_identity ? &*state->m_identity : nullptr; },
            .nextWireId = [state] { return state->ids().nextWireId(state->account().ownDevices().deviceId()); },
            .nextLocalId = [state](QStringView prefix) { return state->ids().nextLocalId(prefix); },
            .noSaveArmed = [state] { return state->noSaveArmed(); },
            .setArmNoSave = [state](bool on) { state->setArmNoSave(on); },
            .preAuthFrom = [state](const QString& accountId) -> std::optional<QString> {
                // Searched anew at each call. An account with no entry gives no value, which a
                // caller can tell apart from an entry holding an empty string.
                const auto& out = state->restoredMaps().preAuth.out;
                const auto it = out.find(accountId);
                if (it == out.end())
                    return std::nullopt;
                return it->second;
            },
        };
        SendChatSources chats {
            .loadedConversation = [state](const QString& contactId) { return state->loadedConversation(contactId); },
            .placeMessage = [state](Conversation& conversation,
                                const Message& message) { state->placement().placeMessage(conversation, message); },
            // The grouped status writes may outlive the state.
            .store = [alive = QPointer<AppState>(state)]() -> MessageStore* {
                // QPointer turns null when the state is destroyed, so a late write gets nullptr
                // instead of a reference into a dead object. Callers must test the pointer at each
                // use and not keep it across a wait.
                return alive ? &alive->messageStore() : nullptr;
            },
            .scheduledSends = [state]() -> std::vector<Json>& { return state->m_backed.scheduledSends; },
            .disappearingSeconds = [state](const QString& contactId) -> qint64 {
                const auto& timers = state->storeBacked().disappearing;
                const auto it = timers.find(contactId);
                // A contact with no timer reads as 0, the same answer as a stored 0, while an
                // entry of 3600 comes back as 3600. Asking does not add an entry to the map.
                return it == timers.end() ? 0 : it->second;
            },
            .insertSystemNotice =
                [state](Conversation& conversation, const QString& text) {
                    // The hook returns nothing, so the result of the storing is dropped here and a
                    // caller cannot learn from it when the notice has been stored.
                    auto storing = state->placement().insertSystemNotice(conversation, text);
                    Q_UNUSED(storing);
                },
            .peerHandle = [state](const QString& accountId) -> std::optional<QString> {
                const auto& handles = state->collections().peerHandles;
                const auto it = handles.find(accountId);
                // A peer without a known handle gives no value, not an empty handle, so the caller
                // can choose what to do instead.
                if (it == handles.end())
                    return std::nullopt;
                return it->second;
            },
            .openChatId = [state] { return state->openChatId(); },
            .isRequest = [state](const std::optional<QString>& accountId) { return state->isRequest(accountId); },
            .acceptRequest = [state](const Conversation& conversation) { state->acceptRequest(conversation); },
            .isBlocked = [state](const std::optional<QString>& accountId) { return state->isBlocked(accountId); },
        };
        SendGroupSources groups {
            // The adoption's records: those restored at start-up, the user's
            // own changes and those other admins made since.
            .avatar = [state](const QString& groupId) -> std::optional<Json> {
                const auto& avatars = state->groups().adoption().avatars();
                const auto it = avatars.find(groupId);
                // No record gives no value. A found record is returned as a copy, so it stays
                // valid if the adoption's map changes later.
                if (it == avatars.end())
                    return std::nullopt;
                return it->second;
            },
            .rememberMeta =
                [state](QString groupId, qint64 epoch, Json meta, std::optional<QString> sig) {
                    // The group id, metadata and signature are the lambda's own copies and can be
                    // moved on. The result of remember goes back to the caller unchanged.
                    return state->groups().metadata().remember(
                        std::move(groupId), epoch, std::move(meta), std::move(sig));
                },
        };
        // The session layer is asked for only when a hook runs. Its own hooks call send() in turn,
        // so fetching it while the send family is being built would tie the two constructions
        // together; the lambdas on both sides keep them apart.
        SendRoadSources roads {
            .channelLive = [state] { return state->channelLive(); },
            .sessionLayer = [state]() -> SessionLayer& { return state->sessionLayer(); },
            // Read at each fetch, so a fetcher put in its place later is the one asked.
            .fetchLinkPreview = [state](QUrl url) { return state->linkPreviewFetch(std::move(url)); },
            .positions = [] { return PositionSource::system(); },
        };
        // These hooks reach transfers() and messages() when called, so building the send family
        // does not itself ask for either of them.
        SendOutboxSources outbox {
            .conversations = [state] { return state->conversations(); },
            .transfers = [state]() -> MediaTransfers& { return state->transfers(); },
            .progress = [state](const QString& key, double fraction) { state->_progress(key, fraction); },
            .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
            .deleteForMe = [state](const Conversation& conversation,
                               const Message& message) { state->messages().deleteForMe(conversation, message); },
            .commitPendingDelete = [state] { state->messages().commitPendingDelete(); },
        };
        // account() and relay() are evaluated here, before m_send is set. Neither may call send()
        // while it is being built: m_send would still be empty and the construction would start
        // over inside itself.
        m_send = std::make_unique<SendFamily>(
            SendHooks {
                .account = std::move(account),
                .chats = std::move(chats),
                .groups = std::move(groups),
                .roads = std::move(roads),
                .outbox = std::move(outbox),
                .settings = m_store,
                .notify = [state] { state->notifyListeners(); },
            },
            SendLower { .account = state->account(), .relay = state->relay() });
    }
    return *m_send;
}

} // namespace velkani
