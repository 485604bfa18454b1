#pragma once

// The device side of a lost-device report. The owner reports the account's
// other devices lost from a device that knows the recovery phrase; a reported
// device hears of it live (the relay's "lost:flag") or by asking the relay
// (the quiet check, also while the app is locked), checks that the report's
// proof comes from the owner, makes a last backup when it can, tells the
// relay it is erasing itself and wipes the account. The marker file
// "lost.run" in the file store's root keeps two procedures of this
// installation (the app and a headless run) from overlapping. Main thread only.

#include "app/state/account/lost_phase.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

// What the procedure reads and asks of the state it belongs to.
struct LostHooks {
    std::function<QString()> relayUrl;
    // The account id held in memory.
    std::function<std::optional<QString>()> accountId;
    // This installation's device id, made when missing.
    std::function<QCoro::Task<std::optional<QString>>()> ensureDeviceId;
    std::function<bool()> decoySession;
    std::function<bool()> locked;
    std::function<bool()> onboarded;
    std::function<bool()> hasChannel;
    std::function<QCoro::Task<>()> connectChannel;
    std::function<bool()> storeOpen;
    std::function<QCoro::Task<>()> initStore;
    // Ends a running one-to-one or group call at once; empty: nothing to end.
    std::function<void()> endCalls;
    // Adds an in-memory cloud place when no backup place is switched on;
    // empty: the backup finds its places itself.
    std::function<void()> ensureBackupPlace;
    // One backup run: whether it succeeded.
    std::function<QCoro::Task<bool>()> backupNow;
    // Deletes the account from this device.
    std::function<QCoro::Task<>()> deleteIdentity;
    // The file store's root folder; none before it knows it.
    std::function<std::optional<QString>()> storeRoot;
    // When the relay erases this held device (ms since the epoch); none clears it.
    std::function<std::optional<qint64>()> eraseAt;
    std::function<void(std::optional<qint64>)> setEraseAt;
    // Tells the state's listeners of a new phase or erase time.
    std::function<void()> notify;
};

struct LostRunOptions {
    // Limits the final backup to one attempt of this length.
    std::optional<std::chrono::milliseconds> budget;
    bool canBackup = true;
};

class LostDevice {
public:
    static constexpr std::chrono::seconds kLockedTick { 900 };
    // While locked, a trigger this soon after the last check asks nothing.
    static constexpr std::chrono::seconds kLockedRecheck { 600 };
    // A marker younger than this means a procedure runs elsewhere; an
    // interrupted procedure's marker blocks no longer.
    static constexpr std::chrono::seconds kMarkerFresh { 900 };
    // Final backup without a budget: this many attempts, each this long at
    // most, this far apart.
    static constexpr int kBackupAttempts = 2;
    static constexpr std::chrono::seconds kBackupAttempt { 600 };
    static constexpr std::chrono::seconds kBackupRetryWait { 5 };
    // A pending report without an erase time erases this long after the check.
    static constexpr std::chrono::hours kDefaultHold { 48 };
    static constexpr int kProofLength = 64;
    static inline const QString kMarkerName = QStringLiteral("lost.run");

    LostDevice(std::shared_ptr<SecureStore> store, LostHooks hooks);
    ~LostDevice();

    // Asks the relay whether this device was reported lost and, when a flag
    // comes back, handles it. One check at a time; nothing once a procedure
    // started, nor in the decoy session. Failures are logged only.
    QCoro::Task<> checkLostQuietly(QString why, LostRunOptions options = {});
    // Handles a lost flag {"targets", "proof"}; never fails.
    QCoro::Task<> onLostFlag(Json flag, LostRunOptions options = {});
    // Whether `proof` is the owner's proof for this account, compared in
    // constant time, case-insensitively.
    QCoro::Task<bool> lostProofOk(Json proof);
    // The account's lost-device code; none without a stored phrase.
    QCoro::Task<std::optional<QString>> lostDeviceCode();
    // True when `targets` is a list holding this device's id.
    static bool isLostTarget(const Json& targets, const std::optional<QString>& deviceId);
    // Uploads the lost-device verifier once per account; a failure is
    // logged and retried at the next call. Never fails.
    QCoro::Task<> ensureLostVerifier();

    // A check when locked, onboarded and the last one is kLockedRecheck old.
    void lostWhileLocked(QString why);
    // (Re)starts the kLockedTick timer; not cancelled by an unlock, the
    // locked test makes its ticks harmless.
    void armLostLockedTick();
    bool lockedTickArmed() const { return m_lockedTick != nullptr; }
    // For the state's shutdown: the tick stops, nothing new starts, and work
    // in flight ends at its next step without touching the state or its store.
    void stop();

    // The marker; every operation swallows its errors. The procedure deletes
    // it by path when it ends, since the wipe may end this object.
    std::optional<QString> lostRunFile() const;
    void markLostRun() const;
    bool lostRunElsewhere() const;

    LostPhase phase() const { return m_phase; }
    bool backupOk() const { return m_backupOk; }
    bool checkBusy() const { return m_checkBusy; }
    qint64 lastCheckMs() const { return m_lastCheckMs; }

private:
    QCoro::Task<> askRelay(QString why, LostRunOptions options);
    QCoro::Task<> secureAndErase(LostRunOptions options);
    QCoro::Task<bool> finalBackup(std::optional<std::chrono::milliseconds> budget);
    QCoro::Task<bool> backupWithin(std::chrono::milliseconds limit);
    QCoro::Task<> confirmErased();
    void setPhase(LostPhase phase);
    // A watch on this object that expires when it stops or is destroyed;
    // every coroutine here checks it after each suspension.
    std::weak_ptr<const bool> life() const { return m_life; }

    std::shared_ptr<SecureStore> m_store;
    LostHooks m_hooks;
    LostPhase m_phase = LostPhase::none;
    bool m_backupOk = false;
    bool m_checkBusy = false;
    qint64 m_lastCheckMs = 0;
    std::unique_ptr<ScheduledCall> m_lockedTick;
    std::unique_ptr<ScheduledCall> m_firedTick;
    // Reset by stop().
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
