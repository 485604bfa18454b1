#pragma once

// The application state of one running account, as far as the app shell
// needs it: the values that choose the first screen and the app-wide layers,
// the start-up that reaches the ready point, and the few operations that
// protocol links call. Created and owned by the app widget; a restart builds
// a fresh one. Main thread only.

#include "app/data/invites.h"
#include "app/state/echo_key.h"
#include "app/state/pin_ask.h"
#include "app/util/change_notifier.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

enum class CallPhase { idle, outgoing, incoming, connecting, active, ended };
enum class GroupCallPhase { idle, active };
enum class LostPhase { none, securing, erased };
enum class ThemeMode { system, light, dark };

class SecureStore;

// The values the state reads from the account's settings as it starts.
struct StoredSettings {
    bool onboarded = false;
    bool appLock = false;
    bool eulaAccepted = false;
    bool tourSeen = true;
    bool calmMode = false;
    // Connected mode.
    bool connected = true;
    QString themeId;
    ThemeMode themeMode = ThemeMode::system;
    // The skins in their stored text form; empty is the default skin.
    QString surfaceSkin;
    QString chatSkin;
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
    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    const AppStateValues& values() const { return m_values; }
    // Changes the values through `edit`, then notifies once.
    template <typename Edit> void update(Edit&& edit)
    {
        edit(m_values);
        notifyListeners();
    }

    // Opens the event log, records the start, primes the secure store (at
    // most 4 s, then memory-only), reads the settings the shell shows, reaches
    // the ready point (telling `bootFactsChanged`) and then the data-ready
    // point, notifying at each.
    QCoro::Task<> loadSettings();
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

    // How the state asks the user for the account PIN; filled by the app widget.
    std::function<QCoro::Task<PinAnswer>(PinAsk)> pinAsker;
    bool paused() const { return m_paused; }
    int shareInPolls() const { return m_shareInPolls; }

Q_SIGNALS:
    // The onboarded and app-lock facts that choose the next start's first
    // screen, at the ready point and whenever either changes.
    void bootFactsChanged(bool onboarded, bool appLock);

private:
    AppStateValues m_values;
    std::shared_ptr<SecureStore> m_store;
    QSet<QString> m_contacts;
    bool m_paused = false;
    int m_routeDepth = 0;
    int m_shareInPolls = 0;
};

} // namespace velkani
