#pragma once

// The app lock: closing the account while the app keeps running (the store
// closed, keys and sessions dropped, the relay connection ended) and opening
// it again after the user proved themselves with the app PIN or the
// recovery phrase. A duress secret typed in either field opens the decoy
// session instead. Concurrent unlocks collapse into one: every caller
// during a running unlock gets its result. Wrong app PINs are counted by
// the PIN limiter, whose lockout stops every PIN check (the phrase still
// works). Main thread only.

#include "app/data/pin_limiter.h"
#include "app/state/common/completion.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AccountFamily;
class DuressSwitch;
class RelayFamily;
struct LockHooks;
struct OwnAccountHooks;

class AppLock {
public:
    // The hooks, families and duress switch outlive the lock.
    AppLock(const OwnAccountHooks& hooks, const LockHooks& lock, AccountFamily& account, RelayFamily& relay,
        DuressSwitch& duress);

    // True at once when not locked; otherwise joins the running unlock or
    // starts one. False when the store could not be reopened.
    QCoro::Task<bool> unlock();
    // The lock screen's PIN and phrase fields; either may open the decoy.
    QCoro::Task<bool> tryUnlockWithPin(QString pin);
    QCoro::Task<bool> tryUnlockWithPhrase(QString words);
    // Proves the app PIN without unlocking; counts a miss.
    QCoro::Task<bool> verifyAppPin(QString pin);
    // Compares the words with the stored phrase; no side effects.
    QCoro::Task<bool> checkRecoveryPhrase(QString words);
    // Locks only with the app lock on and onboarding done.
    QCoro::Task<> lockNow();
    // On only with an app PIN; off also clears the locked flag.
    QCoro::Task<> setAppLockEnabled(bool on);
    // Lockout left now, in ms; 0 when none.
    qint64 pinLockoutRemainingMs();
    // Drops the live session: calls, relay connection, sessions, keys, the
    // conversations in memory and the open store. Never fails.
    QCoro::Task<> teardownSession();
    // Counts one failed app-PIN try (saved; a save error is ignored).
    QCoro::Task<> pinAttemptFailed();
    // Whether `secret` is the duress secret; any failure is no match.
    QCoro::Task<bool> duressMatches(QString secret);

    bool unlocking() const { return m_pending.has_value(); }

    // Trimmed, lower-cased, white-space runs made single spaces.
    static QString normalisedWords(const QString& words);

private:
    // One running unlock: its end and its result, shared by every waiter.
    struct Pending {
        Completion done;
        std::shared_ptr<bool> result = std::make_shared<bool>(false);
    };

    QCoro::Task<bool> awaitPending(Pending pending);
    QCoro::Task<> runInner(Pending pending);
    QCoro::Task<bool> unlockInner();
    QCoro::Task<bool> pinMatches(QString pin);
    // An entry that matched nothing: true when already unlocked, the result
    // of an unlock that began meanwhile, else one counted failure.
    QCoro::Task<bool> missedUnlock();
    // A lock-screen entry that matched: the real secret unlocks, else the
    // duress secret opens the decoy; none when neither matched.
    QCoro::Task<std::optional<bool>> openMatched(bool secretMatched, bool duressMatched);
    QCoro::Task<bool> phraseMatches(QString words);
    QCoro::Task<> pinAttemptsReset();
    // The limiter of the stored record, kept in memory so its monotonic
    // deadline survives between tries; read again when the record changed.
    PinLimiter& limiter();
    void keepLimiter();

    const OwnAccountHooks& m_hooks;
    const LockHooks& m_lock;
    AccountFamily& m_account;
    RelayFamily& m_relay;
    DuressSwitch& m_duress;
    std::optional<Pending> m_pending;
    PinLimiter m_limiter;
    std::optional<QString> m_limiterRecord;
    bool m_limiterRead = false;
    const LifeToken m_life;
};

} // namespace velkani
