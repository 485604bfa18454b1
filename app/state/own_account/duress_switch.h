#pragma once

// The duress switch: the secret (a typed text or a tap pattern, kept only as
// its check value), the contact the quiet alert goes to, the chats store B
// mirrors, the recording of a pattern for the set-up screen, the recognition
// of the pattern among the taps anywhere in the app, and the switch between
// the real account and the decoy session on store B. Built by the
// own-account family over the state's hooks, the chats family (for the home
// tab a tap was made on), the app lock it drops and opens the session with,
// and the quiet alert. Main thread only.

#include "app/data/duress.h"
#include "app/state/common/life_token.h"

#include <QList>
#include <QString>

#include <deque>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppLock;
class ChatsFamily;
class DuressAlert;
struct DuressAlertHooks;
struct DuressHooks;
struct LockHooks;
struct OwnAccountHooks;

// The steps of taps as they gather: one cell tapped again adds to its step,
// another cell adds a step, at most kMaxSteps of them.
class DuressTaps {
public:
    static constexpr int kMaxSteps = 6;
    // Outside recording: the same cell again within this gap is one step.
    static constexpr qint64 kSameSpotGapMs = 2500;
    // A longer pause starts the window anew.
    static constexpr qint64 kRestartGapMs = 6000;

    // A tap while recording: no time limit, a seventh spot is ignored.
    void record(const QString& surface, int col, int row);
    // A tap outside recording at `nowMs`: the window slides over the last
    // kMaxSteps steps.
    void slide(const QString& surface, int col, int row, qint64 nowMs);
    void clear() { m_steps.clear(); }

    const QList<DuressStep>& steps() const { return m_steps; }
    int taps() const;

private:
    bool onLastSpot(const QString& surface, int col, int row) const;

    QList<DuressStep> m_steps;
    std::optional<qint64> m_lastTapMs;
};

class DuressSwitch {
public:
    // The window's taps that make a check worth its key derivation.
    static constexpr int kCheckFromTaps = 3;

    // The hooks, families, lock and alert outlive the switch.
    DuressSwitch(const OwnAccountHooks& hooks, const LockHooks& lock, const DuressAlertHooks& alert,
        const DuressHooks& duress, ChatsFamily& chats, AppLock& appLock, DuressAlert& quietAlert);

    QCoro::Task<std::optional<QString>> setSecret(QString secret);
    QCoro::Task<> setContact(std::optional<QString> contactId);
    QCoro::Task<> setVisible(QString contactId, bool visible);

    void startRecording();
    void stopRecording();
    void resetRecording();
    // Keeps the finished round as the first one, for the confirming round.
    void keepFirstRecording();
    const QList<DuressStep>& recorded() const { return m_recorded.steps(); }
    const std::optional<QList<DuressStep>>& firstRecording() const { return m_firstRecording; }
    int recordedTaps() const { return m_recorded.taps(); }
    // The recent taps matched against the secret.
    const QList<DuressStep>& window() const { return m_window.steps(); }
    // No pattern check queued or running.
    bool checksIdle() const { return !m_checking; }

    void touch(int col, int row);
    // "lock" on the lock screen, else "home" and the tab index, or "push"
    // above the first route.
    QString surface() const;
    QCoro::Task<> evalPattern(QString secret);
    QCoro::Task<> switchDuress();
    QCoro::Task<bool> unlockDecoy();

private:
    // Runs the queued pattern checks one after another.
    QCoro::Task<> runChecks();
    QCoro::Task<bool> matchesStored(QString secret);
    // Back from the decoy session to the real account behind the lock.
    QCoro::Task<> leaveDecoy();
    // Store B as the message store, its chats loaded, the lock open.
    QCoro::Task<> openStoreB();
    // Forgets the wrong app PINs typed before the decoy opened.
    QCoro::Task<> resetPinTries();
    // The recording's counts in the shell's values; notifies.
    void publishRecording();

    const OwnAccountHooks& m_hooks;
    const LockHooks& m_lock;
    const DuressAlertHooks& m_alert;
    const DuressHooks& m_duress;
    ChatsFamily& m_chats;
    AppLock& m_appLock;
    DuressAlert& m_quietAlert;
    DuressTaps m_recorded;
    std::optional<QList<DuressStep>> m_firstRecording;
    DuressTaps m_window;
    std::deque<QString> m_checks;
    bool m_checking = false;
    std::optional<QString> m_salt;
    std::optional<QString> m_check;
    const LifeToken m_life;
};

} // namespace velkani
