#pragma once

// The application state of one running account: the one object screens
// reach (through AppScope) and call. Each concern lives in its own class
// behind it: the process-wide wiring (state_wiring.h), the id counters
// (id_counters.h), the maps restored at start (stored_maps.h), the load's
// guards (load_guards.h) and message placement (message_placement.h).
// Created and owned by the app widget (a restart builds a fresh one) or by a
// headless run. Main thread only.

#include "app/calls/call_engine.h"
#include "app/calls/group_call_engine.h"
#include "app/calls/group_call_info.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/data/invites.h"
#include "app/data/sticker_packs.h"
#include "app/expressive/mm_ref.h"
#include "app/models/circle_def.h"
#include "app/models/presence_info.h"
#include "app/models/reply_ref.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_hooks.h"
#include "app/state/account/lost_phase.h"
#include "app/state/account/pin_ask.h"
#include "app/state/boot/id_counters.h"
#include "app/state/boot/load_guards.h"
#include "app/state/common/completion.h"
#include "app/state/common/store_backed_state.h"
#include "app/state/common/stored_collections.h"
#include "app/state/common/stored_maps.h"
#include "app/state/groups/echo_key.h"
#include "app/state/inbound/early_inbox.h"
#include "app/state/later_families.h"
#include "app/state/media/media_paths.h"
#include "app/state/media_send/media_transfers.h"
#include "app/state/media_send/video_posters.h"
#include "app/state/message_placement.h"
#include "app/state/prefs/settings_values.h"
#include "app/state/relay/credentials.h"
#include "app/state/relay/relay_status.h"
#include "app/state/road/conversation_bootstrap.h"
#include "app/state/road/inbound_road.h"
#include "app/state/road/message_notifications.h"
#include "app/state/road/special_kinds_in.h"
#include "app/state/send/official_assistant.h"
#include "app/state/send/scheduled_send.h"
#include "app/state/send/text_send.h"
#include "app/state/set_once.h"
#include "app/state/sweep_timer.h"
#include "app/util/change_notifier.h"
#include "app/util/json.h"

#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace velkani {

namespace channels {
class BinaryMessenger;
}

class AccountFamily;
class OwnAccountFamily;
class MessageStore;
class SecureStore;
class SessionLayer;
class RelayFamily;
class InboundFamily;
class StartupLoad;
class StateWiring;
class AppLifecycle;
class SendFamily;
class MediaFamily;
class VideoTrim;
class MediaSendFamily;
class GroupsFamily;
class MessagesFamily;
class ContactsFamily;
class SafetyFamily;
class SupportFamily;
class BackupFamily;
class PublicEchoFamily;
class FlashFamily;
class PrivateEchoFamily;
struct DiscoveryFamilies;
class FindableNumbers;
class KnockFamily;
class AddressBookLinking;
class PeersFamily;
class CallsFamily;
class DeviceSyncFamily;
class ChatsFamily;
class AppearanceFamily;
class PrefsFamily;
struct PrefsHooks;
struct AppThemeSpec;
class ChatSkin;
class SurfaceSkin;

// Who built the state: the app widget (which takes over the process-wide
// hook slots and the call-actions port) or a headless run (which takes none).
enum class StateRole { app, headless };

// Reading the conversations before the database has loaded them.
class ConversationsNotLoaded : public std::logic_error {
public:
    ConversationsNotLoaded() : std::logic_error("conversations not loaded") { }
};

// Plain values read by the shell; only the state changes them, with one
// notification per change.
struct AppStateValues : StoredSettings {
    bool bootReady = false;
    bool dataReady = false;
    std::optional<QString> accountId;
    QString myId;
    bool locked = false;
    bool welcomeBackGate = false;
    bool restoreOfferDue = false;
    // The active language pack's code, "en" when none.
    QString uiLocale = QStringLiteral("en");
    bool lowPowerEffective = false;
    bool upgradeRequired = false;
    QString upgradeUntil;
    bool duressActive = false;
    bool pinMustChange = false;
    bool pinSetupNeeded = false;
    bool pinSetupDeferred = false;
    bool securityAlert = false;
    bool pinRequired = false;
    bool eraseAt = false;
    bool deviceBlocked = false;
    bool resetDueAt = false;
    LostPhase lostPhase = LostPhase::none;
    bool duressRecording = false;
    // While a duress pattern is recorded: its taps and the spots they fell on.
    int duressRecordedTaps = 0;
    int duressRecordedSpots = 0;
    CallPhase callPhase = CallPhase::idle;
    GroupCallPhase groupCallPhase = GroupCallPhase::idle;
    bool callMinimized = false;
    bool answerOverLock = true;
    bool phoneLocked = false;
    bool groupCallMinimized = false;
    int groupCallScreens = 0;
    QString groupCallName;
    // An invite that arrived before onboarding; added once onboarding completes.
    std::optional<VelkaniInvite> pendingInvite;
    // Device-sync and history-transfer invites waiting for an answer.
    std::optional<Json> pendingSyncInvite;
    std::optional<Json> pendingTransferInvite;
    // The relay reported the account gone: connecting stays off until the
    // user erases this device (app_lifecycle.h).
    bool accountGone = false;
};

class AppState : public ChangeNotifier {
    Q_OBJECT
    // What the kit's app bar reads through AppScope.
    Q_PROPERTY(bool onboarded READ onboarded NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
public:
    explicit AppState(StateRole role, QObject* parent = nullptr);
    ~AppState() override;

    const AppStateValues& values() const { return m_values; }
    // Changes the values through `edit`, then notifies once.
    template <typename Edit> void update(Edit&& edit)
    {
        edit(m_values);
        notifyListeners();
    }

    // The start of the account (startup_load.h): reads every setting in the
    // load's order, reaches the ready point (telling `bootFactsChanged`) and
    // hands over to the store opening and the relay connection. Never fails.
    QCoro::Task<> loadSettings();
    // Raises `dataReady` once, logging "lifecycle"/"data_ready" and notifying.
    void _publishDataReady();
    // Opens the message database at boot (store_opening.h): waits for the
    // opening at most 12 s, publishes data ready and starts the early-inbox
    // drain. Never fails.
    QCoro::Task<> _bootInitStore();
    // Opens the account's message database with the key of the stored phrase
    // and loads what it holds; nothing when it is open or no phrase is
    // stored. A call while an opening runs awaits that one. Never fails.
    QCoro::Task<> initStore();
    // Store B and the duress data (second_store.h); never fails.
    QCoro::Task<> _ensureSecondStore();
    // Waits for the store opening at most kDrainWait more.
    QCoro::Task<> _drainWhenStoreSettles(Completion opening);
    static constexpr std::chrono::seconds kDrainWait { 60 };
    const StoreBackedState& storeBacked() const { return m_backed; }
    const SweepTimer& sweepTimer() const { return m_sweep; }
    // The repairs run after the database opens (boot_migrations.h); the
    // merge of duplicate chats and the official account's chat are the
    // contacts family's. None of them fails.
    QCoro::Task<> _repairMediaPaths();
    QCoro::Task<> _migrateLegacyMedia();
    // The repairs the settings load runs: the legacy no-save list into the
    // messages' permission bits (only while the database is open), and plain
    // profile-picture files into sealed ones.
    QCoro::Task<> _migrateLegacyNoSave();
    QCoro::Task<> _migratePlaintextAvatars();

    // ---- the relay (relay_family.h, app_state_relay.cpp) -----------------------
    // The account's one relay connection and its sign-in, the live channel's
    // events, the join housekeeping and reachability; built with the state.
    RelayFamily& relay() const { return *m_relay; }
    // Where the account stands with the relay; the connection, onboarding,
    // the PIN sign-in and the lifecycle all set it.
    RelayStatus relayStatus() const { return m_relayStatus; }
    // When the relay erases this held device (ms since the epoch); none when not held.
    std::optional<qint64> eraseAtMs() const { return m_eraseAtMs; }
    // The session layer every sealed item to a peer passes (session_layer.h),
    // built on first use.
    SessionLayer& sessionLayer();

    // ---- the inbound family (inbound/inbound_family.h, compose/app_state_inbound.cpp)
    // The receiving side of the session layer, the controls on stored
    // messages with the typing timers and the group controls, receipts and
    // typing in with the one-to-one control dispatcher, and the early
    // inbox; built on first use.
    InboundFamily& inbound() const;
    // Saves the disappearing timers as "velkani.disappearing"; a failure is logged.
    QCoro::Task<> _saveDisappearingMap();

    // ---- groups (groups_family.h, app_state_groups.cpp) ------------------------
    // Signed group metadata, its adoption, inbound group messages and the
    // user's changes to groups, built on first use over the maps the
    // settings load restored.
    GroupsFamily& groups() const;
    // Outgoing media: photos, stickers, videos and files, batches and
    // albums, large items, voice notes, expressions and contact cards
    // (media_send/media_send_family.h), built on first use.
    MediaSendFamily& mediaSend() const;

    // The account family (account/account_family.h): own devices, account
    // control, PIN sign-in, the lost-device procedure and the profile and
    // face-card distribution; built with the state.
    AccountFamily& account() const;

    // ---- early inbox (early_inbox.h) -----------------------------------------
    // Handles every message event that waited, in arrival order; nothing is
    // handled while the database is closed.
    QCoro::Task<> _drainPreHydrationInbox();
    // Records this account in the device's account list.
    QCoro::Task<> _rememberAccount();

    // ---- settings ------------------------------------------------------------
    const UserSettings& settings() const { return m_settings; }
    const StoredCollections& collections() const { return m_collections; }
    // The settings family (prefs_family.h): the settings' reset, behaviour
    // settings, the interface language, emoji Recents and the storage sheet.
    PrefsFamily& prefs() const;

    // ---- identity ------------------------------------------------------------
    const std::optional<VelkaniIdentity>& identity() const { return m_identity; }
    const QStringList& phraseWords() const { return m_phraseWords; }

    // ---- media paths -----------------------------------------------------------
    QString _resolveMedia(const QString& path) const { return m_paths.resolve(path); }
    const MediaPaths& mediaPaths() const { return m_paths; }
    // Makes the poster of a stored video on demand, one at a time
    // (video_posters.h).
    QCoro::Task<> ensureVideoPoster(Message message);
    const LaterFamilies& later() const { return m_later; }
    // ---- account and app lifecycle (app_lifecycle.h) --------------------------
    QCoro::Task<> _onAccountGone(QString why);
    // The fresh-start notice's "Erase this device": the wipe, notice kept.
    QCoro::Task<std::optional<QString>> eraseThisDevice();
    QCoro::Task<> deleteIdentity();
    QCoro::Task<std::optional<QString>> addAccount();
    QCoro::Task<> switchToAccount(QString slot);
    // Stops everything of the account; the file store forgets its folders.
    QCoro::Task<> shutdown();
    void onAppPaused();
    void onAppResumed();
    // Whether no-save is armed for the next text or media message.
    bool noSaveArmed() const;
    void setArmNoSave(bool on);
    QCoro::Task<> _savePreAuth();
    // Starts a scheduled backup when one is due.
    void backupTickNow();
    // Collects items shared into the app.
    void pollShareIn();
    // True when a chat linked to `accountId` exists.
    bool hasContact(const QString& accountId) const;
    // Asks to join a private Echo; a user-facing sentence on failure.
    QCoro::Task<std::optional<QString>> attuneWithKey(EchoKey key);
    // Decline the pending invite, clear it and notify.
    void rejectSyncInvite();
    void rejectTransferInvite();

    // How many screens are pushed over the first one, for naming where a tap was.
    int routeDepth() const { return m_routeDepth; }
    void setRouteDepth(int depth) { m_routeDepth = depth; }

    // ---- sending (send/send_family.h) -----------------------------------------
    // Texts, group texts and metadata, controls, the own-device copies, the
    // ids every sender takes, scheduled texts, link cards and the outbox,
    // built on first use (compose/app_state_send.cpp).
    SendFamily& send() const;

    // ---- media road, shared (media_limits.h, media_transfers.h, app_state_media.cpp)
    // The largest blob the relay takes: as announced at the join (less the
    // headroom), else as stored, else media_limits::kDefaultRelayLimit.
    qint64 relayMediaLimit() const;
    // The largest chunked item: the larger of the relay limit and 1,024,000,000.
    qint64 largeMediaMaxBytes() const;
    // The relay limit as a short label ("48MB").
    QString mediaMaxLabel() const;
    // True when `size` fits the relay limit; otherwise sets the send notice
    // ("<subject> is 52.3MB — the limit is 48MB."), logs
    // "error"/"media_too_big" and notifies.
    bool _guardMediaSize(qint64 size, const QString& subject);
    // The one sentence about the last refused send, for the screens to take once.
    void setSendNotice(QString notice);
    std::optional<QString> takeSendNotice();
    const std::optional<QString>& sendNotice() const { return m_sendNotice; }
    // Uploads under way and the fraction done of each transfer.
    MediaTransfers& transfers() { return m_transfers; }
    std::optional<double> transferProgress(const QString& key) const { return m_transfers.progressOf(key); }
    // Sets a transfer's fraction; notifies at most once per whole percent.
    void _progress(const QString& key, double fraction);
    // Turns my message sent once the relay answered ok for every item of the
    // fan-out while the channel is joined; otherwise it stays sending.
    QCoro::Task<> _markSentIfLive(QString contactId, QString messageId, FanOutResult result);
    // Sets my message's status in memory and in the store, and notifies
    // (a local-only chat's message turns sent this way at once).
    void _setOwnStatus(const QString& contactId, const QString& messageId, MessageStatus status);

    // ---- media (media/media_family.h, app_state_media.cpp) ---------------------
    // Received media, media access, held downloads, posters, permissions,
    // temporary copies, sticker packs and the transcription's texts; built
    // on first use.
    MediaFamily& media() const;
    // The host's messenger, whose "velkani/video" channel gives the frames
    // of video posters; none until set. It must outlive its use here.
    void setHostMessenger(channels::BinaryMessenger* messenger);

    // ---- inbound road (inbound_road.h, conversation_bootstrap.h, app_state_road.cpp)
    // Carries one delivered relay message to its end; never fails.
    QCoro::Task<InboundEnd> _handleIncoming(Json data);
    // The account's conversation, made (and quarantined when `inbound` and
    // not admitted by `preAuth`) when there is none. Needs the loaded
    // conversations; the reference holds until the list next changes.
    Conversation& _connectedConversationFor(
        const QString& account, bool inbound = false, std::optional<QString> preAuth = std::nullopt);
    static bool _alreadyHaveWire(const Conversation& conversation, const std::optional<QString>& wireId);
    // Fully blocked, or partial block bit 1 (messages) set.
    bool blocksMessages(const QString& account) const;
    int flagsFor(const QString& account) const;
    void _maybeUnarchive(const QString& account);
    void _clearPreAuthOut(const QString& account);
    void _sweepPreAuth();
    // The pre-authorisation token of the account's invite, which the user's
    // messages to it carry as "pa"; none once the account has written.
    std::optional<QString> preAuthOutFor(const QString& account) const;
    // A token the user put into an invite, valid until `expiresMs`.
    void issuePreAuth(const QString& token, qint64 expiresMs);
    InboundRoad& inboundRoad();
    ConversationBootstrap& bootstrap() { return m_bootstrap; }
    const ConversationBootstrap& bootstrap() const { return m_bootstrap; }

    // ---- incoming special kinds (special_kinds_in.h, app_state_special_kinds.cpp)
    // A one-to-one payload of a kind SpecialKindsIn::handles; never fails.
    QCoro::Task<> _handleSpecialKind(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs);
    static QString encodeContactCard(const QString& acc, const QString& label);
    // Built on first use.
    SpecialKindsIn& specialKinds();

    // ---- message placement -------------------------------------------------
    bool isRequest(const std::optional<QString>& accountId) const { return m_placement.isRequest(accountId); }

    // ---- message notifications (message_notifications.h, app_state_notifications.cpp)
    // Called by the receiving paths for each message that arrived in
    // `conversation`: the message's text or a short kind label the caller
    // chose; `wireId` names the message (for an edit, the edited one).
    void _maybeNotifyMessage(const Conversation& conversation, std::optional<QString> preview, bool edit = false,
        std::optional<QString> wireId = std::nullopt);
    // An unread incoming message was withdrawn: its line leaves the notification.
    void _retractMsgNotif(const Conversation& conversation, const QString& wireId);
    void _clearMsgNotif(const QString& key);
    void _clearAllMsgNotifs();
    void _openConvoFromNotification(const QString& key, std::optional<QString> jumpWire = std::nullopt);
    // The key's picture for a notification, when avatars are on or not.
    QCoro::Task<std::optional<QByteArray>> _notifAvatarBytes(QString key) const;
    // A tap on the generic wake notification: the calls tab for a call, else
    // the chats with the wake landing armed.
    void _onWakeTap(WakeKind kind);
    void _armWakeLanding();
    // Logs the native record of recent wake-ups; empty on this host.
    void _readWakeTrail();
    // Takes and keeps a delivery-health snapshot; notifies when it changed.
    void refreshDeliveryHealth();
    const MessageNotifications& messageNotifications() const { return m_notifications; }
    // One-shot requests for the home screen: the conversation a notification
    // asked to open (within 60 s), the local id of the message to jump to in
    // it, the Echo to open and the calls tab.
    std::optional<Conversation> takeNavToConvo();
    std::optional<QString> takeNavJumpMessage(const Conversation& conversation);
    std::optional<QString> takeNavToEcho();
    bool takeNavToCalls();
    // The conversation the conversation screen shows; set once it opened,
    // cleared when it closes and still holds that id.
    const std::optional<QString>& openChatId() const { return m_openChatId; }
    void setOpenChatId(QString contactId);
    void closeOpenChat(const QString& contactId);
    bool isMutedChat(const QString& contactId) const { return m_collections.muted.contains(contactId); }
    // The notification settings are with the behaviour settings below.
    // Clears the conversation's notification and unread count (stored) and
    // queues the read receipts of its peer's messages (receipt_out.h).
    void markRead(const Conversation& conversation, bool notify = true);
    // Marks read every chat with unread messages, but archived one-to-one
    // chats; notifies once. The number of chats marked.
    int markAllRead();
    // Stamps one seen time on every loaded incoming message that has none
    // (stored, nothing sent); whether any was stamped.
    bool markSeen(const Conversation& conversation);
    bool isBlocked(const std::optional<QString>& accountId) const { return m_placement.isBlocked(accountId); }
    void acceptRequest(const Conversation& conversation) { m_placement.acceptRequest(conversation); }
    // Whether the message menu shows the entry: the user did not switch it off.
    bool menuShows(const QString& key) const { return !m_settings.chat.messageMenuOff.contains(key); }

    // ---- the card fetch ----
    // How the state fetches a card; only public addresses unless replaced.
    // The official assistant's answers are the send family's.
    std::function<QCoro::Task<std::optional<LinkPreview>>(QUrl)> linkPreviewFetch
        = [](QUrl url) { return LinkPreviewFetcher::fetch(std::move(url)); };
    // The loaded conversation of that contact id; null when there is none.
    Conversation* loadedConversation(const QString& contactId);
    const Conversation* loadedConversation(const QString& contactId) const;
    // The loaded message of that local id in that conversation; null when there is none.
    Message* loadedMessage(const QString& contactId, const QString& messageId);

    // ---- forwarding, Focus collections, removal and edits, reactions,
    // polls, payment marks, view-once items, search, labels, the Data tab's
    // indexes and mentions (messages_family.h, app_state_messages.cpp),
    // built on first use.
    MessagesFamily& messages() const;

    // ---- the contact book with the requests, the labels of group members
    // and a peer's one-to-one controls (peers_family.h) ----
    // Blocks and protection are the contacts family's (contacts_family.h).
    PeersFamily& peers() const;

    // ---- home shell and chat list ----
    // The home shell's requests and marks and what the chat list reads of
    // the chats, avatars and stories are the chats family's.
    // The invite link and the switch to connected mode are the contacts family's.
    bool connectedMode() const { return m_values.connected; }

    // ---- conversation screen (families by concern) --
    // The open chat: read marking, call screen owed; its presence and
    // capture protection are the contacts family's.
    // The chat's scheduled sends are the send family's (scheduledFor).
    // The header, the chat menu and the banners, and the message list's
    // paging and order time: the chats family's (chats/chats_family.h).

    // The expiry sweep and the disappearing timers are the chats family's
    // (chats/chats_family.h); scheduled sends and locations are the
    // send family's.

    // ---- appearance and message order (appearance_family.h) ----
    AppearanceFamily& appearance() const;
    // The active language's code.
    const QString& uiLocale() const { return m_values.uiLocale; }

    // ---- abuse reports, safety signals, screenshot notices (safety_family.h) ----
    SafetyFamily& safety() const;

    // ---- the account's life on this device ----
    // Account removal and logging out, the app lock with the duress switch and its alert, the account PIN, the own
    // profile and lost-device reports are the own-account family (own_account_family.h, app_state_own_account.cpp).
    OwnAccountFamily& ownAccount() const;

    // ---- chats: the header's rules, the message list's pages, the pins, the
    // marks on chats, circles, the exports, Pings and notification taps
    // (chats/chats_family.h, app_state_chats.cpp) ----
    ChatsFamily& chats() const;

    // ---- share-in (app_state_share_in.cpp) ----
    // Items other apps share in (share_in/share_in_inbox.h, share_in_send.h,
    // app_state_share_in.cpp); pollShareIn reads them into the queue. The
    // types are those of app/platform/share_in.h.
    // The queued items in order, closed ones included.
    QList<struct SharedItem> pendingShares() const;
    // Some queued item is not closed and nothing keeps the sheet shut.
    bool shareInReady() const;
    // "closed", "loading", "not_signed_in", "tour", "upgrade_required",
    // "account_chooser" or "app_locked", the first that holds; none with an
    // empty queue or when none holds.
    std::optional<QString> shareInBlockedBy() const;
    // The pickable chats and the groups neither Echo nor ended, none blocked.
    QList<Conversation> shareInTargets() const;
    // A one-to-one chat with an account that is no demonstration contact and
    // not the official account's.
    static bool isPickable(const Conversation& conversation);
    // Every queued plan to each chosen chat, one send after another; the
    // sent and refused items are handled and leave the queue.
    QCoro::Task<struct ShareInOutcome> sendShareInTo(QList<Conversation> conversations);
    // The items stay queued but are not offered again in this run.
    void closeShareIn(QStringList ids);
    void discardShareIn();
    bool _shareInOffered() const;
    // Where pollShareIn reads: the host's bridge until replaced.
    void setShareInSource(std::shared_ptr<class ShareInSource> source);

    // ---- support pass and assistant corpus (support_family.h) ----
    // The probe is the relay family's probeReachability; the invite link is the contacts family's myInviteUri.
    SupportFamily& support() const;

    // ---- backup document, archive, export and places (backup_family.h) ----
    BackupFamily& backup() const;
    // ---- public Echoes: consent, the relay's switch, attuning, posts and
    // views (social/public_echo_family.h, app_state_social.cpp) ----
    PublicEchoFamily& publicEchoes() const;
    // ---- Flashes: posting, the story list, controls, take-down and media
    // (social/flash_family.h, app_state_flashes.cpp) ----
    FlashFamily& flashes() const;
    // ---- private Echoes: attuning by key and admission, cascades, the
    // Acoustic Key, topics, fading, posting and the Echo tag
    // (social/private_echo_family.h, app_state_private_echoes.cpp) ----
    PrivateEchoFamily& privateEchoes() const;
    // ---- discovery by phone number: the own findable numbers, knocks and
    // address-book links (social/findable_numbers.h, knock_family.h,
    // address_book_linking.h; app_state_discovery.cpp) ----
    FindableNumbers& discovery() const;
    KnockFamily& knocks() const;
    AddressBookLinking& addressBook() const;

    // ---- contacts: labels, blocks and protection, presence out and in with
    // the rules per account, the open chat's presence, the invite link, the
    // contacts file, the official chat and the merge of duplicates
    // (contacts_family.h) ----
    ContactsFamily& contacts() const;

    // ---- the PIN keypad on screen ----
    // Where the PIN keypad lies in window coordinates while a PIN pad shows,
    // none otherwise. The pad writes it after each frame it draws and clears
    // it when it goes; the duress layer reads it as a tap ends. A plain
    // field: nobody is notified of a change.
    std::optional<QRectF> pinKeypadRect() const { return m_pinKeypadRect; }
    void setPinKeypadRect(std::optional<QRectF> rect) { m_pinKeypadRect = rect; }

    // ---- the host's transcriber, which the transcription's stop reaches
    // (app_state_media.cpp); none until set. It must outlive its use here.
    void setTranscriber(class Transcriber* transcriber);

    // ---- calls: the engines' signals, ICE servers, ringing and answering,
    // the call log (calls/calls_family.h, compose/app_state_calls.cpp),
    // built on first use ----
    CallsFamily& calls() const;
    // ---- device sync with the account's other devices: the manifest and
    // delta, the invite and the run (sync/device_sync_family.h,
    // compose/app_state_sync.cpp), built on first use ----
    DeviceSyncFamily& deviceSync() const;

    // ---- for the state's own families ----------------------------------------
    CallEngine& callEngine() const { return *m_callEngine; }
    GroupCallEngine& groupCallEngine() const { return *m_groupCallEngine; }
    MessageStore& messageStore() const { return *m_messages; }
    MessagePlacement& placement() { return m_placement; }
    IdCounters& ids() { return m_ids; }
    const RestoredMaps& restoredMaps() const { return m_maps; }
    const QString& relayBaseUrl() const { return m_relayBaseUrl; }
    bool channelLive() const { return m_channelLive; }
    // Throws ConversationsNotLoaded before the database has loaded them.
    QList<Conversation>& conversations();
    void setConversations(QList<Conversation> conversations) { m_conversations = std::move(conversations); }
    // The conversations once loaded; null before.
    QList<Conversation>* loadedConversations() { return m_conversations ? &*m_conversations : nullptr; }

    // The state's logging: every id in `data` is cut (state_log.h).
    void _log(const QString& cat, const QString& action, const Json& data = nullptr) const;
    // After loading the conversations: raises the id counters above the loaded ids.
    void _reseedCounters();

    // What the store opening asks of the sending, presence and Focus
    // families, in the least form they have until those families come
    // (app_state_store.cpp).
    void refreshAllPresence();
    // A call action from a notification or a background context, for the
    // ring key when one is known; the call family answers it.
    void _ringActionFor(std::optional<QString> ringKey, QString action);
    // A message notification's action ("open", a reply, ...) with its
    // payload and typed text; the notification family answers it.
    void _handleMessageAction(QString action, QString payload, std::optional<QString> input);

    // ---- navigation and accounts ---------------------------------------------
    bool onboarded() const { return m_values.onboarded; }
    bool locked() const { return m_values.locked; }
    // Asks the home shell for its chat list on its next build; logs
    // "nav"/"home_mark" and notifies. Never fails.
    Q_INVOKABLE void goHome();
    // Whether the chat list was asked for since the last call; clears the request.
    bool takeNavToChats() { return std::exchange(m_navToChats, false); }
    // Leaves the signed-in account (remembered) and restarts the app's root
    // in `slot`, signed in; nothing for the slot this session started in.
    QCoro::Task<> switchFromSignedIn(QString slot);
    // Leaves the signed-in account the same way and restarts in a fresh
    // slot; answers no error sentence.
    QCoro::Task<std::optional<QString>> addAccountFromSignedIn();
    // How the app's root restarts (which shuts this state down); filled by
    // the app widget.
    std::function<QCoro::Task<>()> restartRoot;

    // How the state asks the user for the account PIN; filled by the app widget.
    std::function<QCoro::Task<PinAnswer>(PinAsk)> pinAsker;
    bool paused() const { return m_paused; }
    int shareInPolls() const { return m_shareInPolls; }

Q_SIGNALS:
    // The onboarded and app-lock facts that choose the next start's first
    // screen, at the ready point and whenever either changes.
    void bootFactsChanged(bool onboarded, bool appLock);
    // Read receipts for a conversation, until the sending road takes them.
    void readReceiptsRequested(const QString& conversationId);
    // What _ringActionFor and _handleMessageAction hand on.
    void ringActionRequested(const std::optional<QString>& ringKey, const QString& action);
    void messageActionRequested(const QString& action, const QString& payload, const std::optional<QString>& input);

private:
    friend class StartupLoad;
    friend class ChatHousekeeping;
    friend class StoreOpener;
    friend class SecondStore;
    friend class MessageNotifications;
    friend class AppLifecycle;
    friend class InboundRoad;
    friend class ConversationBootstrap;
    friend class SpecialKindsIn;
    friend class HomeRequests;

    // What the settings family reads and asks of the state (app_state_prefs.cpp).
    PrefsHooks prefsHooks();
    void installScheduledBackupHook();
    // Construction steps 6 and 7: the two call engines and their callbacks.
    void buildCallEngines();
    // The relay family over its hooks (app_state_relay.cpp).
    void buildRelayFamilies();
    // The account family over its hooks (app_state_account.cpp).
    void buildAccountFamily();
    AccountHooks accountHooks();
    // Hands the restored front-end addresses of relay hosts to the relay client.
    void applyCachedFrontends(const HostAddressMap& frontends) const;
    void installSealedReadReporter();
    // What the poster queue uses of the state (app_state_media.cpp).
    PosterHooks posterHooks();

    AppStateValues m_values;
    std::shared_ptr<SecureStore> m_store;
    std::unique_ptr<MessageStore> m_messages;
    IdCounters m_ids;
    QString m_relayBaseUrl;
    std::optional<QList<Conversation>> m_conversations;
    MessagePlacement m_placement;
    RestoredMaps m_maps;
    SealedReadReporter m_sealedReads;
    std::unique_ptr<BootWatchdog> m_bootWatchdog;
    UserSettings m_settings;
    StoredCollections m_collections;
    std::optional<VelkaniIdentity> m_identity;
    QStringList m_phraseWords;
    // A phrase the platform's seed vault returned; none on this desktop.
    std::optional<QString> m_vaultPhrase;
    RelayStatus m_relayStatus = RelayStatus::offline;
    bool m_channelLive = false;
    VideoPosters m_videoPosters { posterHooks() };
    MediaPaths m_paths;
    // Built by the constructor: its language switch is there from the start.
    std::unique_ptr<PrefsFamily> m_prefs;
    LaterFamilies m_later;
    SetOnce<CallEngine> m_callEngine { "callEngine" };
    SetOnce<GroupCallEngine> m_groupCallEngine { "groupCallEngine" };
    // Built on first use (compose/app_state_calls.cpp).
    mutable std::unique_ptr<CallsFamily> m_calls;
    mutable std::unique_ptr<DeviceSyncFamily> m_deviceSync;
    std::unique_ptr<StateWiring> m_wiring;
    StoreBackedState m_backed;
    SweepTimer m_sweep;
    // The store opening while one runs.
    std::optional<Completion> m_opening;
    bool m_paused = false;
    int m_routeDepth = 0;
    int m_shareInPolls = 0;
    bool m_navToChats = false;
    // The relay connection, its events and the join's housekeeping.
    // Outlives the connection: its fan-out is the channel's sealing hook.
    std::unique_ptr<SessionLayer> m_sessionLayer;
    // Built on first use (app_state_inbound.cpp).
    mutable std::unique_ptr<InboundFamily> m_inbound;
    std::unique_ptr<RelayFamily> m_relay;
    std::unique_ptr<AccountFamily> m_account;
    // Built on first use (compose/app_state_send.cpp).
    mutable std::unique_ptr<SendFamily> m_send;
    // Built on first use (app_state_media_send.cpp).
    mutable std::unique_ptr<MediaSendFamily> m_mediaSend;
    mutable std::unique_ptr<GroupsFamily> m_groups;
    std::unique_ptr<InboundRoad> m_inboundRoad;
    ConversationBootstrap m_bootstrap { *this };
    std::optional<qint64> m_eraseAtMs;
    MessageNotifications m_notifications { *this };
    std::optional<QString> m_openChatId;
    std::unique_ptr<AppLifecycle> m_lifecycle;
    std::unique_ptr<SpecialKindsIn> m_specialKinds;
    MediaTransfers m_transfers;
    std::optional<QString> m_sendNotice;
    // Built on first use (app_state_lifecycle.cpp).
    AppLifecycle& lifecycle();
    // Appearance and message order; built on first use (app_state_appearance.cpp).
    mutable std::unique_ptr<AppearanceFamily> m_appearance;
    // Abuse reports, safety signals, screenshot notices; built on first use.
    mutable std::unique_ptr<SafetyFamily> m_safety;
    // Share-in.
    // Made by the constructor's first poll (app_state_share_in.cpp).
    mutable std::unique_ptr<struct ShareInFamilies> m_shareIn;
    ShareInFamilies& shareIn() const;
    // The support pass and the assistant's corpus, built on first use
    // (app_state_support.cpp).
    mutable std::unique_ptr<SupportFamily> m_support;
    // The backup family, built on first use (app_state_backup.cpp).
    mutable std::unique_ptr<BackupFamily> m_backup;
    // Public Echoes, built on first use (app_state_social.cpp).
    mutable std::unique_ptr<PublicEchoFamily> m_publicEchoes;
    // Flashes, built on first use (app_state_flashes.cpp).
    mutable std::unique_ptr<FlashFamily> m_flashes;
    // Private Echoes, built on first use (app_state_private_echoes.cpp).
    mutable std::unique_ptr<PrivateEchoFamily> m_privateEchoes;
    // Discovery by phone number, built on first use (app_state_discovery.cpp).
    mutable std::unique_ptr<DiscoveryFamilies> m_discovery;
    DiscoveryFamilies& discoveryFamilies() const;
    // Opens the message request of an accepted knock with its greeting.
    void _placeKnockGreeting(
        const QString& account, const QString& greeting, const QString& name, const std::optional<QString>& preAuth);
    // The app lock, the account PIN, the own profile and lost-device reports, built on first use
    // (app_state_own_account.cpp).
    mutable std::unique_ptr<OwnAccountFamily> m_ownAccount;
    // The chats family, built on first use (app_state_chats.cpp).
    mutable std::unique_ptr<ChatsFamily> m_chats;

    // The contacts family, built on first use (app_state_contacts.cpp).
    mutable std::unique_ptr<ContactsFamily> m_contacts;
    // The contact book and the peer controls, built on first use
    // (app_state_peers.cpp); declared after the families they work with, so
    // they go first.
    mutable std::unique_ptr<PeersFamily> m_peers;

    // The messages family, built on first use (app_state_messages.cpp).
    mutable std::unique_ptr<MessagesFamily> m_messagesFamily;

    // ---- the PIN keypad on screen ----
    std::optional<QRectF> m_pinKeypadRect;

    // ---- media (app_state_media.cpp): built on first use; the host's frames
    // and transcriber it reaches.
    mutable std::unique_ptr<MediaFamily> m_media;
    std::shared_ptr<VideoTrim> m_videoTrim;
    QPointer<class Transcriber> m_transcriber;
};

} // namespace velkani
