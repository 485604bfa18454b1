/*
 * Decides whether a typed PIN, recovery phrase or duress secret opens the app, and takes the
 * session down when it locks. The entry methods test the secret, pass the outcome to openMatched,
 * and count a miss only when nothing matched. Real unlocks share one run through m_pending, so
 * simultaneous callers get the same result. Failed tries live in a limiter whose encoded record is
 * kept in the settings and the store. Most methods suspend, so they watch m_life and check it
 * before using members again.
 */
#include "app/state/own_account/app_lock.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/app_pin.h"
#include "app/data/duress.h"
#include "app/data/secure_store.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/own_account/duress_switch.h"
#include "app/state/own_account/own_account_hooks.h"
#include "app/state/relay/relay_connection.h"
#include "app/state/relay/relay_family.h"
#include "app/util/clock.h"

#include <QRegularExpression>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A stored phrase whose database did not open.
class StoreNotReopened : public std::runtime_error {
public:
    StoreNotReopened() : std::runtime_error("store not reopened") { }
};

QString lockErrorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

AppLock::AppLock(const OwnAccountHooks& hooks, const LockHooks& lock, AccountFamily& account, RelayFamily& relay,
    DuressSwitch& duress)
    : m_hooks(hooks), m_lock(lock), m_account(account), m_relay(relay), m_duress(duress)
{
}

// Joins an unlock already under way instead of opening the store twice. An app that is not locked
// answers true at once, even while the first run is still draining its inbox.
QCoro::Task<bool> AppLock::unlock()
{
    if (!m_lock.locked())
        co_return true;
    if (!m_pending) {
        const Pending pending;
        // Stored before runInner is called, because a QCoro task starts running at the call
        // itself; anyone who arrives from then on must find the run to join.
        m_pending = pending;
        // QCoro keeps a started coroutine alive when its handle is dropped.
        auto running = runInner(pending);
        Q_UNUSED(running);
    }
    auto waiting = awaitPending(*m_pending);
    const bool result = co_await std::move(waiting);
    co_return result;
}

// Takes the record by value: runInner may clear m_pending before a waiter resumes, and the
// waiter's own copy still reaches the shared result.
QCoro::Task<bool> AppLock::awaitPending(Pending pending)
{
    auto waiting = pending.done.wait();
    co_await std::move(waiting);
    co_return *pending.result;
}

QCoro::Task<> AppLock::runInner(Pending pending)
{
    const LifeToken::Watch self = m_life.watch();
    bool result = false;
    try {
        auto inner = unlockInner();
        result = co_await std::move(inner);
    } catch (const std::exception&) {
        // Only a state that went away meanwhile.
    }
    *pending.result = result;
    // Clears only its own run, recognised by the shared result pointer. The result is written
    // before and finish() comes after, so waiters read a settled value.
    if (!self.gone() && m_pending && m_pending->result == pending.result)
        m_pending.reset();
    pending.done.finish();
}

QCoro::Task<bool> AppLock::unlockInner()
{
    const LifeToken::Watch self = m_life.watch();
    m_hooks.notify();
    const auto store = m_hooks.store;
    try {
        const std::optional<QString> phrase = co_await store->readMnemonic();
        self.check();
        if (phrase)
            m_lock.adoptPhrase(*phrase);
        auto opening = m_lock.initStore();
        co_await std::move(opening);
        self.check();
        // A device with a phrase must end up with an open store, else the unlock fails and the app
        // stays locked. Without a phrase a closed store is accepted.
        if (phrase && !m_lock.storeOpen())
            throw StoreNotReopened();
    } catch (const StateGone&) {
        // Handled ahead of the general case, so a state that went away is not logged as a failed
        // restore.
        throw;
    } catch (const std::exception& error) {
        self.check();
        logState(u"error"_s, u"unlock_restore_fail"_s, Json { { "err", lockErrorText(error) } });
        m_hooks.notify();
        co_return false;
    }

    self.check();
    // The lock opens only after the store did. The failed tries are cleared here too, so a right
    // PIN whose store does not open leaves the count as it was.
    m_lock.setLocked(false);
    saveDetached(store->saveLocked(false));
    auto resetting = pinAttemptsReset();
    co_await std::move(resetting);
    self.check();
    logState(u"security"_s, u"unlocked"_s, Json { { "store", "reopened" } });
    m_hooks.notify();
    if (m_hooks.connected()) {
        // The connection reports its own outcome; the unlock does not wait for the relay.
        auto connecting = m_relay.connectChannel();
        Q_UNUSED(connecting);
    }
    auto draining = m_lock.drainPreHydrationInbox();
    co_await std::move(draining);
    co_return true;
}

// Counts a wrong entry only if the app is still locked and no unlock is running. The secret checks
// suspend, so either may have changed since the entry began.
QCoro::Task<bool> AppLock::missedUnlock()
{
    if (!m_lock.locked())
        co_return true;
    // Another path began an unlock while this entry was checked: its result stands.
    if (m_pending) {
        auto waiting = awaitPending(*m_pending);
        const bool result = co_await std::move(waiting);
        co_return result;
    }
    auto counting = pinAttemptFailed();
    co_await std::move(counting);
    co_return false;
}

// Gives three answers: true or false when a secret matched and the opening worked or failed, none
// when nothing matched. Callers count a miss only on none, so a failed store does not cost the
// user a try. The real secret wins if both match.
QCoro::Task<std::optional<bool>> AppLock::openMatched(bool secretMatched, bool duressMatched)
{
    if (secretMatched) {
        auto unlocking = unlock();
        const bool result = co_await std::move(unlocking);
        co_return result;
    }
    if (duressMatched) {
        auto decoy = m_duress.unlockDecoy();
        const bool result = co_await std::move(decoy);
        co_return result;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AppLock::tryUnlockWithPin(QString typed)
{
    // Tested first, so during a lockout even the right PIN is refused unchecked.
    if (pinLockoutRemainingMs() > 0)
        co_return false;
    if (!m_lock.locked())
        co_return true;
    // With an unlock already running, the typed PIN is not tested and the caller gets that run's
    // result.
    if (m_pending) {
        auto waiting = awaitPending(*m_pending);
        const bool result = co_await std::move(waiting);
        co_return result;
    }
    const LifeToken::Watch self = m_life.watch();
    const QString pin = typed.trimmed();
    // Both checks always run, so the time taken tells nothing of which matched.
    auto checkingPin = pinMatches(pin);
    const bool pinMatched = co_await std::move(checkingPin);
    auto checkingDuress = duressMatches(pin);
    const bool duressMatched = co_await std::move(checkingDuress);
    self.check();
    // Noted only for the real PIN, not the duress one, and before the opening, so it is kept even
    // if the store fails to open.
    if (pinMatched)
        saveDetached(m_hooks.store->savePinLastTyped(Clock::instance().nowMs()));
    auto opening = openMatched(pinMatched, duressMatched);
    const std::optional<bool> opened = co_await std::move(opening);
    if (opened)
        co_return *opened;
    auto missing = missedUnlock();
    const bool result = co_await std::move(missing);
    co_return result;
}

// The phrase still works during a PIN lockout. Outside one, a wrong phrase counts in the same
// limiter as a wrong PIN, and the duress secret may be typed here too.
QCoro::Task<bool> AppLock::tryUnlockWithPhrase(QString words)
{
    const LifeToken::Watch self = m_life.watch();
    // In a lockout the duress check would be a PIN try: only the phrase is tested.
    const bool lockedOut = pinLockoutRemainingMs() > 0;
    auto checkingPhrase = phraseMatches(words);
    const bool phraseMatched = co_await std::move(checkingPhrase);
    bool duressMatched = false;
    if (!lockedOut) {
        auto checkingDuress = duressMatches(words.trimmed());
        duressMatched = co_await std::move(checkingDuress);
    }
    self.check();
    auto opening = openMatched(phraseMatched, duressMatched);
    const std::optional<bool> opened = co_await std::move(opening);
    if (opened)
        co_return *opened;
    if (lockedOut)
        co_return false;
    auto missing = missedUnlock();
    const bool result = co_await std::move(missing);
    co_return result;
}

// Tests the PIN without changing the lock, yet shares the unlock's counter: a match clears it and
// a miss adds to it. False can also mean a lockout, in which case nothing was tested or counted.
QCoro::Task<bool> AppLock::verifyAppPin(QString pin)
{
    if (pinLockoutRemainingMs() > 0)
        co_return false;
    const LifeToken::Watch self = m_life.watch();
    auto checking = pinMatches(pin.trimmed());
    const bool matched = co_await std::move(checking);
    self.check();
    if (matched) {
        auto resetting = pinAttemptsReset();
        co_await std::move(resetting);
    } else {
        auto counting = pinAttemptFailed();
        co_await std::move(counting);
    }
    co_return matched;
}

// Neither reads nor changes the limiter, and does not look at the duress secret.
QCoro::Task<bool> AppLock::checkRecoveryPhrase(QString words)
{
    auto checking = phraseMatches(std::move(words));
    const bool matched = co_await std::move(checking);
    co_return matched;
}

QCoro::Task<> AppLock::lockNow()
{
    if (!m_lock.appLockOn() || !m_lock.onboarded() || m_lock.locked())
        co_return;
    // Set before the first await, so the app counts as locked while the session is still being
    // taken down.
    m_lock.setLocked(true);
    saveDetached(m_hooks.store->saveLocked(true));
    logState(u"security"_s, u"lock_now"_s);
    m_hooks.notify();
    // Armed before the teardown's waits: the check runs only from its first tick.
    m_account.lostDevice().armLostLockedTick();
    auto tearing = teardownSession();
    co_await std::move(tearing);
}

QCoro::Task<> AppLock::setAppLockEnabled(bool on)
{
    // Refuses to turn the lock on while no app PIN exists to open it with.
    if (on && !m_hooks.settings().account.appPinSet)
        co_return;
    const LifeToken::Watch self = m_life.watch();
    const auto store = m_hooks.store;
    m_lock.setAppLockOn(on);
    auto saving = saveQuietly(store->saveAppLock(on));
    co_await std::move(saving);
    // Turning the lock off also clears the locked state in memory and in the store, so a later
    // start does not find a lock that is switched off. Turning it on does not lock at once.
    if (!on) {
        self.check();
        m_lock.setLocked(false);
        auto unlocking = saveQuietly(store->saveLocked(false));
        co_await std::move(unlocking);
    }
    self.check();
    logState(u"security"_s, on ? u"app_lock_on"_s : u"app_lock_off"_s);
    m_lock.bootFactsChanged();
    m_hooks.notify();
}

qint64 AppLock::pinLockoutRemainingMs()
{
    return limiter().remainingMs(Clock::instance().nowMs());
}

QCoro::Task<> AppLock::teardownSession()
{
    const LifeToken::Watch self = m_life.watch();
    // The call engines of this build never leave idle, so no call needs ending.
    AccountControl& control = m_account.control();
    const bool accountPinSet = control.accountPinSet();
    // Forgets the channel, its lane and the connection's identity; the PIN
    // fact of the account stays what the relay last said.
    m_relay.connection().reset();
    control.setAccountPinSet(accountPinSet);
    m_lock.dropSession();
    // The seed is forgotten before the store's closing is awaited, so a slow or failing close does
    // not keep it in memory.
    VelkaniIdentity::forgetSeed();
    try {
        auto closing = m_lock.closeStore();
        co_await std::move(closing);
    } catch (const std::exception& error) {
        self.check();
        logState(u"error"_s, u"lock_close_fail"_s, Json { { "err", lockErrorText(error) } });
    }
    self.check();
    logState(u"security"_s, u"locked"_s, Json { { "store", "closed" }, { "keys", "dropped" } });
    m_hooks.notify();
}

QCoro::Task<> AppLock::pinAttemptFailed()
{
    PinLimiter& failures = limiter();
    failures.fail(Clock::instance().nowMs());
    // The settings get the new count before the save is awaited, so an entry made meanwhile
    // already meets it. The number for the log is copied out because the limiter belongs to this
    // object.
    keepLimiter();
    const qint64 n = failures.n();
    const LifeToken::Watch self = m_life.watch();
    auto saving = saveQuietly(m_hooks.store->saveAppPinFail(*m_limiterRecord));
    co_await std::move(saving);
    self.check();
    logState(u"security"_s, u"pin_wrong"_s, Json { { "n", n } });
    m_hooks.notify();
}

// The salt is created on first use. An error answers false, as a secret that does not match would.
QCoro::Task<bool> AppLock::duressMatches(QString secret)
{
    const auto store = m_hooks.store;
    try {
        const QString salt = co_await store->readOrCreateDuressSalt();
        const std::optional<QString> stored = co_await store->readDuressCheck();
        auto matching = Duress::matches(salt, secret, stored);
        const bool matched = co_await std::move(matching);
        co_return matched;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Makes case and spacing irrelevant: "  Apple\n BANANA  pear " becomes "apple banana pear".
QString AppLock::normalisedWords(const QString& words)
{
    static const QRegularExpression kSpace(u"\\s+"_s);
    return words.trimmed().toLower().split(kSpace, Qt::SkipEmptyParts).join(u' ');
}

// An unreadable record answers false, and the callers treat it as a wrong PIN.
QCoro::Task<bool> AppLock::pinMatches(QString pin)
{
    const auto store = m_hooks.store;
    try {
        const std::optional<QString> record = co_await store->readAppPin();
        auto verifying = AppPin::verify(pin, record);
        const bool matched = co_await std::move(verifying);
        co_return matched;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> AppLock::phraseMatches(QString words)
{
    const QString typed = normalisedWords(words);
    const auto store = m_hooks.store;
    std::optional<QString> phrase;
    try {
        phrase = co_await store->readMnemonic();
    } catch (const std::exception&) {
        co_return false;
    }
    // The stored phrase is only trimmed and lowercased, so it must already have single spaces
    // between its words to equal the typed one.
    const QString stored = phrase.value_or(QString()).trimmed().toLower();
    // Both emptiness tests matter: an empty entry would otherwise equal a phrase that is not there
    // and open the app.
    co_return !typed.isEmpty() && !stored.isEmpty() && typed == stored;
}

QCoro::Task<> AppLock::pinAttemptsReset()
{
    PinLimiter& failures = limiter();
    // With no failures and no lockout there is nothing to clear, so the usual right entry causes
    // no write.
    if (failures.n() == 0 && failures.until() == 0)
        co_return;
    failures.reset();
    keepLimiter();
    auto saving = saveQuietly(m_hooks.store->saveAppPinFail(*m_limiterRecord));
    co_await std::move(saving);
}

// Decodes again only when the record in the settings differs from the one last seen, so a change
// made there by others is picked up. m_limiterRead forces the first decode, since two absent
// records would compare equal.
PinLimiter& AppLock::limiter()
{
    const std::optional<QString>& record = m_hooks.settings().account.pinLimiterRecord;
    if (!m_limiterRead || record != m_limiterRecord) {
        m_limiter = PinLimiter::decode(record);
        m_limiterRecord = record;
        m_limiterRead = true;
    }
    return m_limiter;
}

// Must follow each change to the limiter: callers save m_limiterRecord, which would otherwise be
// the earlier record. Setting both copies alike keeps limiter() from decoding again.
void AppLock::keepLimiter()
{
    m_limiterRecord = m_limiter.encode();
    m_hooks.settings().account.pinLimiterRecord = m_limiterRecord;
}

} // namespace velkani
