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
#include "app/crypto/identity/velkani_identity.h"
#include "app/data/invites.h"
#include "app/state/echo_key.h"
#include "app/state/id_counters.h"
#include "app/state/language_switch.h"
#include "app/state/later_families.h"
#include "app/state/link_health.h"
#include "app/state/load_guards.h"
#include "app/state/media_paths.h"
#include "app/state/message_placement.h"
#include "app/state/pin_ask.h"
#include "app/state/set_once.h"
#include "app/state/settings_values.h"
#include "app/state/stored_collections.h"
#include "app/state/stored_maps.h"
#include "app/util/change_notifier.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace velkani {

enum class LostPhase { none, securing, erased };
enum class RelayStatus { offline, registering, registered, error };

class MessageStore;
class SecureStore;
class StartupLoad;
class StateWiring;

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
};

class AppState : public ChangeNotifier {
    Q_OBJECT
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
    // Opens the message database at boot; until the database family is in
    // place there is nothing to open, so it publishes data ready.
    QCoro::Task<> _bootInitStore();
    // Connects to the relay; without a relay client it logs that it skipped.
    QCoro::Task<> connectChannel();
    // The trimmed stored relay URL, or the deployment's default.
    static QString _effectiveRelayUrl(const std::optional<QString>& stored);
    RelayStatus relayStatus() const { return m_relayStatus; }
    // Records this account in the device's account list.
    QCoro::Task<> _rememberAccount();

    // ---- settings ------------------------------------------------------------
    const UserSettings& settings() const { return m_settings; }
    const StoredCollections& collections() const { return m_collections; }
    // Puts the user settings in memory back to their defaults; the caller
    // clears the secure store itself. Writes nothing.
    void resetSettingsToDefaults();
    // Restores who has my current profile picture; never fails.
    QCoro::Task<> _loadAvatarSent();
    // Stores the choice, marks it as the user's and logs it.
    QCoro::Task<> setConfirmDeletes(bool on);

    // ---- identity ------------------------------------------------------------
    const std::optional<VelkaniIdentity>& identity() const { return m_identity; }
    const QStringList& phraseWords() const { return m_phraseWords; }

    // ---- language ------------------------------------------------------------
    // None on success; otherwise the sentence to show (none when quiet).
    QCoro::Task<std::optional<QString>> useLanguage(QString code, bool quiet = false);
    QCoro::Task<> _langRefresh();
    LanguageSwitch& languages() { return *m_languages; }

    // ---- link, power and media paths ---------------------------------------
    QCoro::Task<> _recomputeVerdict();
    NetVerdict netVerdict() const { return m_link.netVerdict(); }
    void refreshPowerInfo(QString why);
    const LinkHealth& linkHealth() const { return m_link; }
    QString _resolveMedia(const QString& path) const { return m_paths.resolve(path); }
    const MediaPaths& mediaPaths() const { return m_paths; }
    bool meteredLink() const { return m_meteredLink; }
    // Whether the link looks metered, for automatic downloads.
    QCoro::Task<> _refreshLinkType();
    const LaterFamilies& later() const { return m_later; }
    // Stops everything of the account; the file store forgets its folders.
    QCoro::Task<> shutdown();
    void onAppPaused();
    void onAppResumed();
    // Starts a scheduled backup when one is due.
    void backupTickNow();
    // Asks the relay for new security notices and the PIN set-up state.
    QCoro::Task<> refreshAccountControl(QString why);
    // While a PIN reset wait runs, asks the relay whether it still runs.
    QCoro::Task<> refreshResetWait();

    // Collects items shared into the app.
    void pollShareIn();
    // True when a chat linked to `accountId` exists.
    bool hasContact(const QString& accountId) const;
    // Adds the contact of an invite; a user-facing sentence on failure.
    QCoro::Task<std::optional<QString>> addContactFromInvite(VelkaniInvite invite);
    // Asks to join a private Echo; a user-facing sentence on failure.
    QCoro::Task<std::optional<QString>> attuneWithKey(EchoKey key);
    // Decline the pending invite, clear it and notify.
    void rejectSyncInvite();
    void rejectTransferInvite();

    // A quick tap on the window, as a cell of a 4 by 7 grid.
    void duressTouch(int column, int row);
    // Ends the recording of a duress pattern, keeping what was recorded.
    void duressStopRecording();
    // How many screens are pushed over the first one, for naming where a tap was.
    int routeDepth() const { return m_routeDepth; }
    void setRouteDepth(int depth) { m_routeDepth = depth; }

    // ---- message placement -------------------------------------------------
    bool isRequest(const std::optional<QString>& accountId) const { return m_placement.isRequest(accountId); }
    bool isBlocked(const std::optional<QString>& accountId) const { return m_placement.isBlocked(accountId); }
    void acceptRequest(const Conversation& conversation) { m_placement.acceptRequest(conversation); }
    bool menuShows(const QString& key) const { return m_placement.menuShows(key); }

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

    // The state's logging: every id in `data` is cut (state_log.h).
    void _log(const QString& cat, const QString& action, const Json& data = nullptr) const;
    // After loading the conversations: raises the id counters above the loaded ids.
    void _reseedCounters();
    // A call action from a notification or a background context, for the
    // ring key when one is known; the call family answers it.
    void _ringActionFor(std::optional<QString> ringKey, QString action);
    // A message notification's action ("open", a reply, ...) with its
    // payload and typed text; the notification family answers it.
    void _handleMessageAction(QString action, QString payload, std::optional<QString> input);

    // How the state asks the user for the account PIN; filled by the app widget.
    std::function<QCoro::Task<PinAnswer>(PinAsk)> pinAsker;
    bool paused() const { return m_paused; }
    int shareInPolls() const { return m_shareInPolls; }

Q_SIGNALS:
    // The onboarded and app-lock facts that choose the next start's first
    // screen, at the ready point and whenever either changes.
    void bootFactsChanged(bool onboarded, bool appLock);
    // What _ringActionFor and _handleMessageAction hand on.
    void ringActionRequested(const std::optional<QString>& ringKey, const QString& action);
    void messageActionRequested(const QString& action, const QString& payload, const std::optional<QString>& input);

private:
    friend class StartupLoad;

    QCoro::Task<> useLanguageQuietly(QString code);
    // The active pack's code in the shell's values.
    void refreshUiLocale();
    void installScheduledBackupHook();
    // Construction steps 6 and 7: the two call engines and their callbacks.
    void buildCallEngines();
    // Hands the restored front-end addresses of relay hosts to the relay client.
    void applyCachedFrontends(const HostAddressMap& frontends) const;
    void installSealedReadReporter();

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
    bool m_meteredLink = false;
    MediaPaths m_paths;
    LinkHealth m_link;
    std::unique_ptr<LanguageSwitch> m_languages;
    LaterFamilies m_later;
    bool m_recorderAvailable = false;
    SetOnce<CallEngine> m_callEngine { "callEngine" };
    SetOnce<GroupCallEngine> m_groupCallEngine { "groupCallEngine" };
    std::unique_ptr<StateWiring> m_wiring;
    QSet<QString> m_contacts;
    bool m_paused = false;
    int m_routeDepth = 0;
    int m_shareInPolls = 0;
};

} // namespace velkani
