// The chats family built over the state: what the header reads of the peers'
// statuses, the sessions and the account; what the message list's pages
// read and change of the loaded chats; what the exports read of the
// messages, the contacts, the media permissions and the chats' timers, and
// the share sheet they hand files to; what the pins and circles keep in the
// state's stored collections and the chat list they read; the marks' sets
// and the controls that tell the peer; the call log and the settings the
// home shell's marks and the chat list's preferences change; the Pings'
// store, notifications and Data tab; and what tapped notifications ask of
// the desktop, the home screen, the calls and the lower families; the
// disappearing timers in memory, where they are saved, the system lines and
// controls a change writes, and the messages and groups the sweep and a
// group's refusal reach (chats_hooks.h).

#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/desktop/desktop_tray.h"
#include "app/desktop/push_service.h"
#include "app/platform/share_sheet.h"
#include "app/state/account/account_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/groups/groups_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"

namespace velkani {

namespace {

// Closes the notification without waiting for the service's answer.
void cancelNotification(int id)
{
    // A QCoro task starts running when it is called, up to its first suspension, and carries on
    // after its handle is dropped at the end of this function. Callers therefore learn neither
    // when the cancelling finished nor whether it failed.
    auto cancelling = PushService::cancelById(id);
    Q_UNUSED(cancelling);
}

// The launch notification's payload, "" when it carried none.
QCoro::Task<std::optional<QString>> takeLaunchPayload()
{
    auto taking = PushService::takeLaunchResponse();
    const std::optional<NotificationResponse> response = co_await std::move(taking);
    // Two kinds of nothing are kept apart. Without a launch response the result is nullopt; a
    // response without a payload becomes an empty string below, so has_value() is still true.
    // Merging them would hide from the caller that there was a response at all.
    if (!response)
        co_return std::nullopt;
    std::optional<QString> payload = response->payload.value_or(QString());
    co_return payload;
}

} // namespace

// Builds the family at the first call and hands out the object in m_chats after that. The hooks
// are mostly lambdas over a raw AppState pointer and look the state up each time they run, so
// another family reached through one, such as inbound() or send(), is asked for at that moment and
// not while this one is being put together. The pointer is unguarded: a hook that uses it must not
// run once the AppState is gone.
ChatsFamily& AppState::chats() const
{
    // m_chats is filled after the constructor has returned. A hook that led back to chats() from
    // inside that constructor would still find it empty and start building a second family.
    if (!m_chats) {
        // The method is const, but hooks change the state, for example by setting m_navToChats, so
        // they need a pointer without const. This holds as long as the AppState object itself is
        // not declared const.
        auto* state = const_cast<AppState*>(this);
        // Designated initialisers must follow the order in which the hook structs declare their
        // fields, so a new hook goes in at its declared place. A lambda that hands out state to be
        // changed, as pins and safetyMuted do, spells out its reference return type; without it
        // the lambda would return a copy and the changes would miss the state. requestChats sets a
        // flag and does not notify, which is left to the separate notify hook.
        m_chats = std::make_unique<ChatsFamily>(ChatsHooks {
            .exports = {
                .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
                .store = m_store,
                .contacts = [state]() -> ContactsFamily& { return state->contacts(); },
                .media = [state]() -> MediaFamily& { return state->media(); },
                .shareThroughSheet =
                    [state](QString path, QString mime) {
                        // The file name is what follows the last slash: "/tmp/out/chat.txt" gives
                        // "chat.txt", and a path with no slash is used whole. Only the forward
                        // slash counts as a separator, the form Qt uses for paths on every
                        // platform.
                        ShareRequest request { QString(), path.section(u'/', -1), { ShareFile { path, mime, true } } };
                        return shareThroughSheet(state, std::move(request));
                    },
            },
            .header = {
                .peerStatus = [state](const QString& accountId) -> std::optional<QString> {
                    // The lookup uses find because operator[] would add an empty status for a peer
                    // that was merely asked about, changing the collection on a read. A peer
                    // without an entry gives nullopt, while an entry holding an empty string is
                    // still returned as a value.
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
                .loadedConversations = [state] { return state->loadedConversations(); },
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
                .notify = [state] { state->notifyListeners(); },
                .sendControl = [state](Conversation to,
                                   Json ctl) { return state->send()._sendControl(std::move(to), std::move(ctl)); },
                .selfSyncSent = [state](QString peer,
                                    Json map) { return state->send()._selfSyncSent(std::move(peer), std::move(map)); },
            },
            .home = {
                .backed = [state]() -> StoreBackedState& { return state->m_backed; },
                .settings = [state]() -> UserSettings& { return state->m_settings; },
                .onboarded = [state] { return state->onboarded(); },
                .store = m_store,
                .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
                .notify = [state] { state->notifyListeners(); },
            },
            .pings = {
                .store = m_store,
                .cancelNotification = cancelNotification,
                .schedulePing =
                    [](QString about, QDateTime due, int id, QString note, QString pingId) {
                        // This hook captures nothing, as scheduling takes all it needs from its
                        // arguments. They arrive by value and are moved on, so the caller's own
                        // strings need not stay alive for it.
                        return PushService::schedulePing(
                            std::move(about), std::move(due), id, std::move(note), std::move(pingId));
                    },
                .notify = [state] { state->notifyListeners(); },
            },
            .taps = {
                .takeLaunchPayload = takeLaunchPayload,
                .cancelMissedNotification
                = [](const std::optional<QString>& peer) { cancelNotification(PushService::missedIdFor(peer)); },
                .cancelSecurityNotification = [] { cancelNotification(PushService::kSecurityId); },
                .revealWindow = [] { DesktopTray::revealCurrent(); },
                .requestEcho = [state](QString echoId) { state->m_notifications.requestEcho(std::move(echoId)); },
                .requestCalls = [state] { state->m_notifications.requestCalls(); },
                .requestChats = [state] { state->m_navToChats = true; },
                .armWakeLanding = [state] { state->_armWakeLanding(); },
                .openConversation
                = [state](const QString& key,
                      std::optional<QString> jumpWire) { state->_openConvoFromNotification(key, std::move(jumpWire)); },
                .clearMessageNotification = [state](const QString& key) { state->_clearMsgNotif(key); },
                .onWakeTap = [state](bool call) { state->_onWakeTap(call ? WakeKind::call : WakeKind::message); },
                .ringActionFor = [state](std::optional<QString> ringKey,
                                     QString action) { state->_ringActionFor(std::move(ringKey), std::move(action)); },
                .connectedMode = [state] { return state->connectedMode(); },
                .locked = [state] { return state->locked(); },
                .account = [state]() -> AccountFamily& { return state->account(); },
                .relay = [state]() -> RelayFamily& { return state->relay(); },
                .notify = [state] { state->notifyListeners(); },
            },
            .shell = {
                .bootReady = [state] { return state->m_values.bootReady; },
                .locked = [state] { return state->m_values.locked; },
                .tourSeen = [state] { return state->m_values.tourSeen; },
                .upgradeRequired = [state] { return state->m_values.upgradeRequired; },
                .callPhase = [state] { return state->m_values.callPhase; },
                .groupCallPhase = [state] { return state->m_values.groupCallPhase; },
                .groupCallInfoFor
                = [state](const QString& groupId) { return state->m_groupCallEngine->infoFor(groupId); },
                .activeGroupCallId = [state]() -> std::optional<QString> {
                    // Asking for activity before reading gid() keeps whatever the engine holds
                    // outside a call from being taken for a running one. A value from this hook
                    // therefore means that the engine reported an active group call.
                    if (!state->m_groupCallEngine->active())
                        return std::nullopt;
                    return state->m_groupCallEngine->gid();
                },
                .conversationWaiting = [state] { return state->m_notifications.hasOpenRequest(); },
                .openChatId = [state] { return state->m_openChatId; },
                .notificationsOff =
                    [state] {
                        // There may be no delivery snapshot, and then the answer is false:
                        // notifications count as off when a snapshot says so, not when nothing is
                        // known.
                        const std::optional<DeliverySnapshot>& snapshot = state->m_later.deliveryHealth();
                        return snapshot && snapshot->notificationsOff();
                    },
                .mutedNotifChannel =
                    [state] {
                        const std::optional<DeliverySnapshot>& snapshot = state->m_later.deliveryHealth();
                        // nullopt covers both a missing snapshot and one that names no muted
                        // channel, so a caller cannot tell from this hook alone whether delivery
                        // health has been read.
                        return snapshot ? snapshot->mutedChannel() : std::nullopt;
                    },
                .appLockOn = [state] { return state->m_values.appLock; },
                .lockNow =
                    [state] {
                        // QCoro keeps a started coroutine alive when its handle is dropped.
                        auto locking = state->ownAccount().lockNow();
                        // The hook may return before the locking has finished, so code that
                        // follows it should read the locked hook and not assume that the state has
                        // already changed.
                        Q_UNUSED(locking);
                    },
            },
            .timers = {
                .backed = [state]() -> StoreBackedState& { return state->m_backed; },
                .store = m_store,
                .saveDisappearing = [state] { return state->_saveDisappearingMap(); },
                .insertSystemNotice
                = [state](Conversation& chat,
                      const QString& text) { return state->m_placement.insertSystemNotice(chat, text); },
                .sendControl = [state](Conversation to,
                                   Json ctl) { return state->send()._sendControl(std::move(to), std::move(ctl)); },
                .messages = [state]() -> MessagesFamily& { return state->messages(); },
                .groups = [state]() -> GroupsFamily& { return state->groups(); },
            },
            .housekeeping = {
                .sessions = [state]() -> PeerSessions& { return state->sessionLayer().sessions; },
            },
        });
    }
    return *m_chats;
}

} // namespace velkani
