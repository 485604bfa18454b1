#pragma once

// The application state of one running account, as far as the app shell
// needs it: the values that choose the first screen and the app-wide layers,
// the start-up that reaches the ready point, and the few operations that
// protocol links call. Created and owned by the app widget; a restart builds
// a fresh one. Main thread only.

#include "app/util/change_notifier.h"

#include <QSet>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

enum class CallPhase { idle, outgoing, incoming, connecting, active, ended };
enum class GroupCallPhase { idle, active };
enum class LostPhase { none, securing, erased };

// Plain values read by the shell; only the state changes them, with one
// notification per change.
struct AppStateValues {
    bool bootReady = false;
    bool dataReady = false;
    bool onboarded = false;
    std::optional<QString> accountId;
    QString myId;
    bool appLock = false;
    bool locked = false;
    bool welcomeBackGate = false;
    bool restoreOfferDue = false;
    bool eulaAccepted = false;
    bool calmMode = false;
    bool lowPowerEffective = false;
    bool tourSeen = true;
    bool upgradeRequired = false;
    QString upgradeUntil;
    bool duressActive = false;
    bool pinMustChange = false;
    bool pinSetupNeeded = false;
    bool pinSetupDeferred = false;
    bool connected = true;
    bool securityAlert = false;
    bool pinRequired = false;
    bool eraseAt = false;
    bool deviceBlocked = false;
    bool resetDueAt = false;
    LostPhase lostPhase = LostPhase::none;
    bool duressRecording = false;
    CallPhase callPhase = CallPhase::idle;
    GroupCallPhase groupCallPhase = GroupCallPhase::idle;
    bool callMinimized = false;
    bool answerOverLock = true;
    bool phoneLocked = false;
    bool groupCallMinimized = false;
    int groupCallScreens = 0;
    // An invite link that arrived before onboarding, as its link text.
    std::optional<QString> pendingInvite;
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

    // Opens the event log, records the start, reaches the ready point and
    // then the data-ready point, notifying at each.
    QCoro::Task<> loadSettings();
    // Stops everything of the account; the file store forgets its folders.
    QCoro::Task<> shutdown();
    void onAppPaused();
    void onAppResumed();

    // Collects items shared into the app.
    void pollShareIn();
    // True when a chat linked to `accountId` exists.
    bool hasContact(const QString& accountId) const;
    // Adds the contact of an invite; a user-facing sentence on failure.
    QCoro::Task<std::optional<QString>> addContactFromInvite(QString accountId);
    bool paused() const { return m_paused; }
    int shareInPolls() const { return m_shareInPolls; }

private:
    AppStateValues m_values;
    QSet<QString> m_contacts;
    bool m_paused = false;
    int m_shareInPolls = 0;
};

} // namespace velkani
