/*
 * Sets, confirms and resets the PIN kept with the account, and takes the same PIN as the app's
 * local one. The typed PIN is turned into a verifier, the relay accepts or refuses that, and only
 * then does adoptAppPin change the local PIN. Methods returning an optional sentence give none on
 * success and the text to show on refusal. Waits are followed by a life check before the state is
 * used again, and StateGone is passed on rather than turned into a sentence. The remaining methods
 * keep the reminders and flags around the PIN, the recovery phrase and the recovery code, in
 * memory and in the store.
 */
#include "app/state/own_account/account_pin.h"

#include "app/crypto/primitives/constant_time.h"
#include "app/data/app_pin.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/account_family.h"
#include "app/state/account/security_texts.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/own_account/app_lock.h"
#include "app/state/own_account/own_account_hooks.h"
#include "app/state/relay/relay_connection.h"
#include "app/state/relay/relay_family.h"
#include "app/util/clock.h"
#include "app/util/optional_text.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kTooEasy = u"That PIN is too easy to guess. Choose another."_s;
const QString kUnreachable = u"The relay could not be reached. Try again when you are online."_s;
const QString kDeviceUnproven
    = u"This device could not prove itself to the relay. Check your connection and try again."_s;

QString noIdentity()
{
    return u"There is no identity on this "_s + tx(u"device"_s) + u" yet."_s;
}

QDateTime nowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), Qt::UTC);
}

} // namespace

AccountPin::AccountPin(const OwnAccountHooks& hooks, AccountFamily& account, RelayFamily& relay, AppLock& lock)
    : m_hooks(hooks), m_account(account), m_relay(relay), m_lock(lock)
{
}

QCoro::Task<std::optional<QString>> AccountPin::setVelkaniPin(QString pin)
{
    if (auto refusal = AppPin::validate(pin))
        co_return refusal;
    const LifeToken::Watch self = m_life.watch();
    // A decoy session changes only the app PIN: the relay is not asked and the account flags stay
    // as they are.
    if (m_hooks.decoySession()) {
        auto setting = m_account.setAppPin(pin);
        const std::optional<QString> sentence = co_await std::move(setting);
        co_return sentence;
    }
    const auto store = m_hooks.store;
    const std::optional<QString> token = co_await store->readToken();
    self.check();
    if (!hasText(token) || !m_hooks.connected())
        co_return u"Your Velkani PIN is kept with your account, so this needs a connection. Try again when you are online."_s;
    auto deriving = m_account.signIn().verifierFor(pin);
    const std::optional<QString> verifier = co_await std::move(deriving);
    if (!verifier)
        co_return noIdentity();
    self.check();
    // A PIN equal to the duress PIN gets the same sentence as an easily guessed one, so the reply
    // does not reveal that a duress PIN exists.
    auto colliding = m_lock.duressMatches(pin);
    if (co_await std::move(colliding))
        co_return kTooEasy;
    self.check();
    AccountControl& control = m_account.control();
    // Read now because the flag is set to true further down; the log entry and the backup notice
    // need to know whether this was the first PIN.
    const bool first = !control.accountPinSet();
    auto proving = m_account._deviceToken();
    const std::optional<QString> deviceToken = co_await std::move(proving);
    if (!hasText(deviceToken))
        co_return kDeviceUnproven;

    // A handler may not wait, so the too-new refusal is handled after it.
    std::optional<qint64> tooNewS;
    // The relay goes first: the verifier and share are saved only after it took the PIN, so a
    // refusal leaves the stored ones as they were. Clearing the pending verifier drops a change
    // queued earlier, which this one replaces.
    try {
        self.check();
        const RelayApi api(m_hooks.relayUrl());
        auto putting = api.putPin(*token, *deviceToken, *verifier);
        const QString share = co_await std::move(putting);
        co_await store->savePinVerifier(*verifier);
        co_await store->savePinShare(share);
        co_await store->savePinPending(std::nullopt);
    } catch (const RelayDeviceTooNew& tooNew) {
        tooNewS = tooNew.settlesIn;
    } catch (const RelayException& error) {
        self.check();
        logState(u"security"_s, u"pin_set_fail"_s, Json { { "e", error.message() } });
        co_return accountControlSentence(error).value_or(
            u"The relay could not keep your PIN just now. Try again in a moment."_s);
    } catch (const StateGone&) {
        // Must stay ahead of the general handler, which would otherwise report the end of the
        // state as an unreachable relay.
        throw;
    } catch (const std::exception& error) {
        self.check();
        logState(u"security"_s, u"pin_set_fail"_s, Json { { "e", EventLog::errorType(error) } });
        co_return kUnreachable;
    }
    const bool queued = tooNewS.has_value();
    if (queued) {
        // A change is queued only when the account has a PIN and this device holds its verifier.
        // The new verifier is then parked as pending and the stored one stays, matching what the
        // relay still holds. Otherwise the method ends here with the refusal, and the app PIN is
        // not touched.
        const std::optional<QString> stored = co_await store->readPinVerifier();
        self.check();
        // Only a change can wait: the relay keeps the current PIN meanwhile.
        if (!m_account.control().accountPinSet() || !hasText(stored)) {
            m_tooNewWaitS = *tooNewS;
            const RelayDeviceTooNew refusal(*tooNewS);
            logState(u"security"_s, u"pin_set_fail"_s, Json { { "e", refusal.message() } });
            co_return accountControlSentence(refusal);
        }
        co_await store->savePinPending(*verifier);
        self.check();
        m_account.control().setPinChangeWaitS(*tooNewS);
        // Seconds are rounded up to whole hours: 3600 gives 1, 3601 gives 2.
        logState(u"security"_s, u"pin_change_queued"_s, Json { { "h", (*tooNewS + 3599) / 3600 } });
    }

    // A queued change reaches this point too, so the app PIN switches at once while the relay
    // keeps the old PIN for the wait.
    auto adopting = adoptAppPin(pin);
    if (auto refusal = co_await std::move(adopting))
        co_return refusal;
    self.check();
    AccountControl& after = m_account.control();
    after.setAccountPinSet(true);
    after.setNeedsPinSetup(false);
    after.setPinChangeSentAt(nowUtc());
    // For a queued change the wait set above must survive.
    if (!queued)
        after.setPinChangeWaitS(0);
    m_hooks.setPinMustChange(false);
    m_tooNewWaitS = 0;
    saveDetached(store->savePinMustChange(false));
    Json data { { "first", first } };
    if (queued)
        data["queued"] = true;
    logState(u"security"_s, u"account_pin_set"_s, data);
    m_hooks.notifyAccount();
    // Only the first PIN reports a changed backup share; a later change does not.
    if (first)
        m_hooks.backupShareChanged(u"pin_set"_s);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AccountPin::confirmVelkaniPin(QString pin)
{
    // Only the form is checked, because this confirms an existing PIN instead of choosing a new
    // one.
    if (!AppPin::wellFormed(pin))
        co_return u"Use exactly 6 digits."_s;
    const std::optional<VelkaniIdentity> identity = identityCopy();
    if (!identity)
        co_return noIdentity();
    const LifeToken::Watch self = m_life.watch();
    const auto store = m_hooks.store;
    auto deriving = m_account.signIn().verifierFor(pin);
    const std::optional<QString> verifier = co_await std::move(deriving);
    if (!verifier)
        co_return noIdentity();
    const std::optional<QString> stored = co_await store->readPinVerifier();
    // A match with the stored verifier settles it without a connection. A mismatch is not yet a
    // refusal: the stored verifier may be missing or out of date, so the relay decides below.
    if (hasText(stored) && constantTimeEqual(*stored, *verifier)) {
        auto adopting = adoptAppPin(pin);
        if (auto refusal = co_await std::move(adopting))
            co_return refusal;
        self.check();
        m_account.control().setNeedsPinSetup(false);
        m_hooks.notifyAccount();
        co_return std::nullopt;
    }
    self.check();
    if (!m_hooks.connected())
        co_return u"Your Velkani PIN is checked with your account, so this needs a connection. Try again when you are online."_s;

    std::optional<Credentials> credentials;
    try {
        self.check();
        // Logging in with the verifier is the check itself: the relay returns credentials only
        // when it accepts the PIN.
        auto login = m_relay._loginExisting(
            RelayApi(m_hooks.relayUrl()), *identity, LoginOptions { verifier, std::nullopt, std::nullopt });
        credentials = co_await std::move(login);
    } catch (const RelayException& error) {
        co_return accountControlSentence(error).value_or(
            u"The relay could not check your PIN just now. Try again in a moment."_s);
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
        co_return kUnreachable;
    }
    // The account session is stored before the app PIN. If the app PIN is then refused, the
    // session stays, but needsPinSetup is not cleared and the channel is not started here.
    auto adoptingAccount = adoptAccount(credentials->accountId, credentials->token);
    co_await std::move(adoptingAccount);
    auto adopting = adoptAppPin(pin);
    if (auto refusal = co_await std::move(adopting))
        co_return refusal;
    self.check();
    m_account.control().setAccountPinSet(true);
    m_account.control().setNeedsPinSetup(false);
    m_hooks.notifyAccount();
    // Not awaited, so the caller gets its answer without waiting for the channel.
    auto connecting = m_relay.connectChannel();
    Q_UNUSED(connecting);
    co_return std::nullopt;
}

// Asks for a new PIN and tries to complete the reset with it, repeating until the relay accepts,
// the user cancels or an outcome comes that another PIN cannot change. Of the relay's refusals,
// "not due" and "no reset" end the loop; any other asks again with its reason shown.
QCoro::Task<std::optional<QString>> AccountPin::completePinResetHere(Asker ask)
{
    const std::optional<VelkaniIdentity> identity = identityCopy();
    if (!identity)
        co_return noIdentity();
    const LifeToken::Watch self = m_life.watch();
    PinAsk question { PinAskKind::choose };
    for (;;) {
        auto asking = ask(question);
        const PinAnswer answer = co_await std::move(asking);
        const auto* typed = std::get_if<PinTyped>(&answer);
        if (!typed)
            co_return u"Cancelled."_s;
        const QString pin = typed->pin;
        self.check();
        auto deriving = m_account.signIn().verifierFor(pin);
        const std::optional<QString> verifier = co_await std::move(deriving);
        if (!verifier)
            co_return noIdentity();
        // A handler cannot co_await, so the outcome is noted in these variables and acted on after
        // the try block.
        std::optional<Credentials> credentials;
        bool notDue = false;
        std::optional<QDateTime> dueAt;
        bool noReset = false;
        std::optional<QString> again;
        try {
            self.check();
            auto login = m_relay._loginExisting(
                RelayApi(m_hooks.relayUrl()), *identity, LoginOptions { verifier, std::nullopt, u"complete"_s });
            credentials = co_await std::move(login);
        } catch (const RelayPinResetNotDue& early) {
            notDue = true;
            dueAt = early.resetDueAt;
            again = accountControlSentence(early);
        } catch (const RelayPinNoReset& cancelled) {
            noReset = true;
            again = accountControlSentence(cancelled);
        } catch (const RelayException& error) {
            // Unlike the other methods, this falls back to the error's own message, which becomes
            // the text of the next question.
            again = accountControlSentence(error).value_or(error.message());
        } catch (const StateGone&) {
            throw;
        } catch (const std::exception&) {
            co_return kUnreachable;
        }
        // Too early: the wait is recorded again with the relay's due time, and the chosen PIN is
        // not kept.
        if (notDue) {
            self.check();
            auto waiting = m_account._waitForReset(dueAt);
            co_await std::move(waiting);
            co_return again;
        }
        // The relay knows of no reset to complete, so the local wait is dropped as well.
        if (noReset) {
            self.check();
            auto clearing = m_account._clearResetWait();
            co_await std::move(clearing);
            co_return again;
        }
        if (!credentials) {
            question = PinAsk { PinAskKind::choose, again };
            continue;
        }
        // Same order as in confirmVelkaniPin: the session is stored first, then the app PIN. The
        // reset wait is cleared only after both, so a refused app PIN leaves it standing.
        auto adoptingAccount = adoptAccount(credentials->accountId, credentials->token);
        co_await std::move(adoptingAccount);
        auto adopting = adoptAppPin(pin);
        if (auto refusal = co_await std::move(adopting))
            co_return refusal;
        self.check();
        auto clearing = m_account._clearResetWait();
        co_await std::move(clearing);
        self.check();
        // The reset closed the backups made before it for a while: the cloud
        // place must hold from now on, not from the next join, or a run in
        // between would start a chain there that pushes the old ones out.
        auto refreshing = m_account.refreshAccountControl(u"reset_done"_s);
        co_await std::move(refreshing);
        self.check();
        m_hooks.setRelayStatus(RelayStatus::registered);
        m_hooks.notify();
        auto connecting = m_relay.connectChannel();
        Q_UNUSED(connecting);
        co_return std::nullopt;
    }
}

// Needs the session token and a fresh device proof; without either the relay is not asked and the
// local alert stays.
QCoro::Task<std::optional<QString>> AccountPin::cancelPinReset()
{
    const LifeToken::Watch self = m_life.watch();
    const auto store = m_hooks.store;
    const std::optional<QString> token = co_await store->readToken();
    if (!hasText(token))
        co_return u"This device holds no account session, so the relay cannot be asked."_s;
    self.check();
    auto proving = m_account._deviceToken();
    const std::optional<QString> deviceToken = co_await std::move(proving);
    if (!hasText(deviceToken))
        co_return kDeviceUnproven;
    try {
        self.check();
        auto cancelling = RelayApi(m_hooks.relayUrl()).cancelPinReset(*token, *deviceToken);
        co_await std::move(cancelling);
    } catch (const RelayException& error) {
        co_return accountControlSentence(error).value_or(
            u"The relay could not cancel it just now. Try again in a moment."_s);
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
        co_return kUnreachable;
    }
    self.check();
    AccountControl& control = m_account.control();
    // Only the alert about a started reset is cleared; one of another kind still has to be seen.
    const std::optional<Json>& alert = control.securityAlert();
    if (alert && alert->value("kind", "") == "pin_reset_started")
        control.clearAlert();
    m_hooks.notifyAccount();
    co_return std::nullopt;
}

void AccountPin::deferPinSetup()
{
    m_hooks.setPinSetupDeferred();
    m_hooks.notify();
}

QCoro::Task<> AccountPin::signInAgainWithPin()
{
    RelayConnection& connection = m_relay.connection();
    // The old demand and error are cleared and announced before connecting, so the listeners do
    // not show them during the new attempt.
    connection.clearRelayPinNeeded();
    connection.setRelayError(std::nullopt);
    m_hooks.notify();
    auto connecting = m_relay.connectChannel();
    co_await std::move(connecting);
}

void AccountPin::requirePinChange()
{
    if (m_hooks.decoySession())
        return;
    // The flag in memory takes effect at once and the stored one follows without being waited for;
    // setVelkaniPin clears both after a successful change.
    m_hooks.setPinMustChange(true);
    saveDetached(m_hooks.store->savePinMustChange(true));
    logState(u"security"_s, u"pin_forgot_here"_s);
    m_hooks.notify();
}

QCoro::Task<bool> AccountPin::pinDueThisWeek()
{
    const auto store = m_hooks.store;
    const qint64 typedAt = co_await store->readPinLastTyped();
    // adoptAppPin renews this time whenever a PIN is taken. The comparison is strict, so a PIN
    // typed exactly kPinReminderMs ago is not yet due.
    co_return Clock::instance().nowMs() - typedAt > kPinReminderMs;
}

QCoro::Task<> AccountPin::markPhraseConfirmed()
{
    std::optional<qint64>& pending = m_hooks.settings().ui.phrasePendingSince;
    if (!pending)
        co_return;
    // Cleared in memory before the wait, so a second call meanwhile returns early and the
    // confirmation is logged once.
    pending.reset();
    const LifeToken::Watch self = m_life.watch();
    auto deleting = saveQuietly(m_hooks.store->savePhrasePending(std::nullopt));
    co_await std::move(deleting);
    self.check();
    logState(u"lifecycle"_s, u"phrase_confirmed"_s, Json::object());
    m_hooks.notify();
}

QCoro::Task<> AccountPin::dismissPhraseNudge()
{
    // Set before saving, so the nudge is already off in memory while the store is still writing.
    m_hooks.settings().ui.phraseNudgeOff = true;
    const LifeToken::Watch self = m_life.watch();
    auto saving = saveQuietly(m_hooks.store->savePhraseNudgeOff(true));
    co_await std::move(saving);
    self.check();
    m_hooks.notify();
}

QCoro::Task<> AccountPin::noteRecoveryCodeMade()
{
    const qint64 now = Clock::instance().nowMs();
    // The same millisecond value goes to memory as a number and to the store as decimal text.
    m_hooks.settings().chat.recoveryCodeAt = now;
    const LifeToken::Watch self = m_life.watch();
    auto saving = saveQuietly(m_hooks.store->saveRecoveryCodeAt(QString::number(now)));
    co_await std::move(saving);
    self.check();
    logState(u"security"_s, u"recovery_code_made"_s);
    m_hooks.notify();
}

// The shared last step of setting, confirming and resetting. A refusal is handed back before the
// typed time is saved, so a failed attempt does not postpone the weekly reminder.
QCoro::Task<std::optional<QString>> AccountPin::adoptAppPin(QString pin)
{
    const LifeToken::Watch self = m_life.watch();
    auto setting = m_account.setAppPin(pin);
    if (auto refusal = co_await std::move(setting))
        co_return refusal;
    self.check();
    const auto store = m_hooks.store;
    auto noting = saveQuietly(store->savePinLastTyped(Clock::instance().nowMs()));
    co_await std::move(noting);
    co_return std::nullopt;
}

QCoro::Task<> AccountPin::adoptAccount(QString accountId, QString token)
{
    const LifeToken::Watch self = m_life.watch();
    const auto store = m_hooks.store;
    // Stored first and adopted by the state afterwards, so the state does not run under an account
    // id whose token has not been saved.
    co_await store->saveAccount(accountId, token);
    self.check();
    m_hooks.adoptAccountId(accountId);
}

std::optional<VelkaniIdentity> AccountPin::identityCopy() const
{
    // The connection's identity wins over the state's own. The copy is rebuilt from the mnemonic,
    // so callers can keep it across waits even if the source is replaced; none when neither
    // exists.
    const auto& relayIdentity = m_relay.connection().relayIdentity();
    const VelkaniIdentity* identity = relayIdentity ? relayIdentity.get() : m_hooks.identity();
    if (!identity)
        return std::nullopt;
    return VelkaniIdentity::fromMnemonic(identity->mnemonic());
}

} // namespace velkani
