/*
 * Signs an account in at the relay when the relay may want a PIN, and stores an accepted PIN as
 * the app PIN. loginWithPin tries once without asking, then loops: the asker's answer picks a
 * branch, whose Step holds credentials, the next prompt, or neither when the user gave up. A
 * branch that signs in hands its PIN to adopt, which goes through setAppPin. A newly chosen PIN
 * has to pass refusalOfNewPin before a verifier made from it goes to the relay. The coroutines
 * take their watch on m_life before the first wait and check it before touching members again.
 */
#include "app/state/account/pin_sign_in.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/constant_time.h"
#include "app/data/app_pin.h"
#include "app/data/duress.h"
#include "app/data/pin_limiter.h"
#include "app/data/secure_store.h"
#include "app/l10n/lang.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/account_control.h"
#include "app/state/account/security_texts.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kTooEasy = u"That PIN is too easy to guess. Choose another."_s;
const QString kNoPasskeyRecovery = u"Your passkey was not set up to replace a forgotten PIN. Start a 7-day reset "
                                   u"instead, or change the PIN on a device that is still signed in."_s;

bool isTyped(const PinAnswer& answer)
{
    return std::holds_alternative<PinTyped>(answer);
}

std::optional<qint64> msOf(const std::optional<QDateTime>& time)
{
    return time ? std::optional<qint64>(time->toMSecsSinceEpoch()) : std::nullopt;
}

// The prefix is joined without a separator, so it has to bring its own trailing blank. The relay's
// count of tries left goes into the prompt, and no lock time is set.
PinAsk wrongAsk(PinAskKind kind, const RelayPinWrong& wrong, QString prefix = {})
{
    const QString sentence = accountControlSentence(wrong).value_or(QString()).trimmed();
    return PinAsk { kind, prefix + sentence, int(wrong.triesLeft), std::nullopt };
}

// The counterpart for a locked account: the prompt carries the end of the lock in epoch
// milliseconds and no count of tries.
PinAsk lockedAsk(PinAskKind kind, const RelayPinLocked& locked)
{
    return PinAsk { kind, accountControlSentence(locked), std::nullopt, msOf(locked.until) };
}

} // namespace

PinSignIn::PinSignIn(std::shared_ptr<SecureStore> store, AccountHooks account, SignInHooks hooks)
    : m_store(std::move(store)), m_account(std::move(account)), m_hooks(std::move(hooks))
{
}

QCoro::Task<std::optional<Credentials>> PinSignIn::loginWithPin(
    RelayApi api, const VelkaniIdentity& callerIdentity, PinAskKind kind)
{
    const LifeToken::Watch life = m_life.watch();
    // The caller's reference may be gone after the first wait, so the identity is rebuilt into
    // this coroutine's frame. The branches take it by reference, which holds because this frame
    // outlives them: each one is awaited to its end here.
    const VelkaniIdentity identity = VelkaniIdentity::fromMnemonic(callerIdentity.mnemonic());
    bool storedWrong = false;
    try {
        auto login = m_hooks.loginExisting(api, identity, LoginOptions {});
        Credentials credentials = co_await std::move(login);
        life.check();
        co_return credentials;
    } catch (const RelayPinWrong&) {
        // Only a flag is set, because C++ does not allow co_await inside a catch handler. The
        // clean-up follows after the try block.
        storedWrong = true;
    } catch (const RelayPinRequired&) {
    }
    if (storedWrong) {
        // The verifier on disk was refused, so it is dropped before the user is asked. This also
        // matters for verifierFor, which may otherwise return the stored verifier for a typed PIN.
        co_await m_store->clearPinVerifier();
        life.check();
    }
    const PinAsker asker = m_hooks.asker();
    if (!asker)
        throw RelayPinRequired();

    PinAsk ask { kind };
    for (;;) {
        auto question = asker(ask);
        const PinAnswer answer = co_await std::move(question);
        life.check();
        // Starts out empty, and PinCancelled matches no branch below, so a cancel falls through to
        // the empty result.
        Step step;
        if (const auto* pin = std::get_if<PinTyped>(&answer)) {
            auto branch = typed(api, identity, kind, pin->pin);
            step = co_await std::move(branch);
            life.check();
        } else if (std::holds_alternative<PinForgot>(answer)) {
            auto branch = forgot(api, identity, asker);
            step = co_await std::move(branch);
            life.check();
        } else if (std::holds_alternative<PinForgotPasskey>(answer)) {
            auto branch = forgotWithPasskey(api, identity, kind, asker);
            step = co_await std::move(branch);
            life.check();
        }
        if (step.credentials)
            co_return step.credentials;
        if (!step.askAgain)
            co_return std::nullopt;
        ask = *step.askAgain;
    }
}

// Tries one typed PIN. A wrong PIN or a lock becomes the next prompt of the same kind; other relay
// errors leave through loginWithPin. The PIN is adopted only after the relay has accepted it.
QCoro::Task<PinSignIn::Step> PinSignIn::typed(
    RelayApi api, const VelkaniIdentity& identity, PinAskKind kind, QString pin)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> verifier = co_await verifierFor(pin);
    life.check();
    try {
        auto login = m_hooks.loginExisting(api, identity, LoginOptions { verifier, std::nullopt, std::nullopt });
        Credentials credentials = co_await std::move(login);
        life.check();
        co_await adopt(pin);
        life.check();
        co_return Step { credentials, std::nullopt };
    } catch (const RelayPinWrong& wrong) {
        co_return Step { std::nullopt, wrongAsk(kind, wrong) };
    } catch (const RelayPinLocked& locked) {
        co_return Step { std::nullopt, lockedAsk(kind, locked) };
    }
}

// The reset has two halves. The "start" login normally ends in RelayPinResetStarted, which carries
// the due time. Before that time the wait is recorded and PinResetPending ends the whole sign-in;
// from then on a new PIN is chosen and sent with "complete". For example, with a due time of 5000
// ms, a clock at 4000 waits, while one at 5000 goes on to choose.
QCoro::Task<PinSignIn::Step> PinSignIn::forgot(RelayApi api, const VelkaniIdentity& identity, PinAsker asker)
{
    const LifeToken::Watch life = m_life.watch();
    std::optional<QDateTime> dueAt;
    try {
        auto start = m_hooks.loginExisting(api, identity, LoginOptions { std::nullopt, std::nullopt, u"start"_s });
        co_await std::move(start);
        life.check();
    } catch (const RelayPinResetStarted& started) {
        dueAt = started.resetDueAt;
    }
    if (dueAt && dueAt->toMSecsSinceEpoch() > Clock::instance().nowMs()) {
        co_await m_hooks.waitForReset(dueAt);
        life.check();
        throw PinResetPending();
    }
    PinAsk ask { PinAskKind::choose };
    for (;;) {
        const std::optional<QString> newPin = co_await chooseNewPin(asker, ask);
        life.check();
        // Giving up here ends the sign-in, since an empty Step counts as a cancel. In
        // forgotWithPasskey the same answer leads back to the first prompt.
        if (!newPin)
            co_return Step {};
        const std::optional<QString> verifier = co_await verifierFor(*newPin);
        life.check();
        std::optional<QString> refusal;
        try {
            auto complete
                = m_hooks.loginExisting(api, identity, LoginOptions { verifier, std::nullopt, u"complete"_s });
            Credentials credentials = co_await std::move(complete);
            life.check();
            co_await adopt(*newPin);
            life.check();
            // The wait is cleared only once the relay has completed the reset and the PIN is
            // adopted, so a refused attempt leaves it standing.
            co_await m_hooks.clearResetWait();
            life.check();
            co_return Step { credentials, std::nullopt };
        } catch (const RelayException& error) {
            // The refusal becomes the sentence above the next prompt. The loop goes on until a PIN
            // is accepted or the user gives up.
            refusal = accountControlSentence(error).value_or(error.message());
        }
        ask = PinAsk { PinAskKind::choose, refusal };
    }
}

QCoro::Task<PinSignIn::Step> PinSignIn::forgotWithPasskey(
    RelayApi api, const VelkaniIdentity& identity, PinAskKind kind, PinAsker asker)
{
    const LifeToken::Watch life = m_life.watch();
    auto statusCall = AccountControl::pinStatus(api, identity);
    const std::optional<PinStatus> status = co_await std::move(statusCall);
    life.check();
    // Without a status the attempt goes on, and the relay can still answer RelayPinNoRecovery
    // below. Only a definite "not set" stops here, before the user is asked for a passkey.
    if (status && !status->recoverySet)
        co_return Step { std::nullopt, PinAsk { kind, kNoPasskeyRecovery } };

    QString secret;
    try {
        secret = co_await pinRecoveryFromPasskey();
        life.check();
    } catch (const RelayException& error) {
        // A cancelled passkey prompt is told apart by its exact message text and brings back the
        // PIN prompt without a sentence. Changing that text where it is thrown would show it to
        // the user as an error.
        const bool cancelled = error.message() == u"Cancelled.";
        co_return Step { std::nullopt,
            PinAsk { kind, cancelled ? std::nullopt : std::optional<QString>(error.message()) } };
    }
    const std::optional<QString> newPin = co_await chooseNewPin(asker, PinAsk { PinAskKind::choose });
    life.check();
    if (!newPin)
        co_return Step { std::nullopt, PinAsk { kind } };
    const std::optional<QString> verifier = co_await verifierFor(*newPin);
    life.check();
    try {
        auto login = m_hooks.loginExisting(api, identity, LoginOptions { verifier, secret, std::nullopt });
        Credentials credentials = co_await std::move(login);
        life.check();
        co_await adopt(*newPin);
        life.check();
        logState(u"security", u"pin_recovered_passkey");
        co_return Step { credentials, std::nullopt };
    } catch (const RelayPinNoRecovery&) {
        co_return Step { std::nullopt, PinAsk { kind, kNoPasskeyRecovery } };
    } catch (const RelayPinWrong& wrong) {
        co_return Step { std::nullopt, wrongAsk(kind, wrong, u"That passkey is not the one for this account. "_s) };
    } catch (const RelayPinLocked& locked) {
        co_return Step { std::nullopt, lockedAsk(kind, locked) };
    }
}

QCoro::Task<std::optional<QString>> PinSignIn::chooseNewPin(PinAsker asker, PinAsk ask)
{
    const LifeToken::Watch life = m_life.watch();
    for (;;) {
        auto question = asker(ask);
        const PinAnswer answer = co_await std::move(question);
        life.check();
        // Every answer other than a typed PIN counts as giving up, the two "forgot" answers
        // included.
        if (!isTyped(answer))
            co_return std::nullopt;
        const QString pin = std::get<PinTyped>(answer).pin;
        const std::optional<QString> refusal = co_await refusalOfNewPin(pin);
        life.check();
        if (!refusal)
            co_return pin;
        ask = PinAsk { PinAskKind::choose, refusal };
    }
}

QCoro::Task<std::optional<QString>> PinSignIn::refusalOfNewPin(QString pin)
{
    const LifeToken::Watch life = m_life.watch();
    if (!AppPin::wellFormed(pin))
        co_return u"Use exactly 6 digits."_s;
    if (AppPin::isTrivial(pin))
        co_return kTooEasy;
    // Checked before the relay sees it: the duress PIN must never become the
    // account PIN, which is also the app PIN.
    try {
        const QString salt = co_await m_store->readOrCreateDuressSalt();
        life.check();
        const std::optional<QString> stored = co_await m_store->readDuressCheck();
        life.check();
        if (stored) {
            // The stored duress value is a salted check, so the candidate goes through the same
            // derivation before the two are compared. A match gets the sentence for trivial PINs,
            // so the screen does not give away that a duress PIN exists.
            const QString mine = co_await Duress::check(salt, pin);
            life.check();
            if (constantTimeEqual(mine, *stored))
                co_return kTooEasy;
        }
    } catch (const StateGone&) {
        // Has to stand before the general handler, which would otherwise swallow the signal that
        // the owner is gone and let the coroutine run on.
        throw;
    } catch (const std::exception&) {
        // A guard that cannot run lets the PIN through, as setAppPin does.
    }
    co_return std::nullopt;
}

QCoro::Task<> PinSignIn::adopt(QString pin)
{
    const LifeToken::Watch life = m_life.watch();
    co_await setAppPin(pin);
    life.check();
    co_await m_store->savePinLastTyped(Clock::instance().nowMs());
}

// Derives the verifier from the stored phrase and the PIN. Suppose the relay still holds V1 and
// the upload of V2 is owed: typing the new PIN derives V2, which equals the pending value, so the
// stored V1 is returned and the login matches what the relay knows. With nothing stored, V2 itself
// is returned.
QCoro::Task<std::optional<QString>> PinSignIn::verifierFor(QString pin)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> phrase = co_await m_store->readMnemonic();
    life.check();
    if (!phrase || phrase->trimmed().isEmpty())
        co_return std::nullopt;
    const QString derived = co_await VelkaniIdentity::derivePinVerifier(*phrase, pin);
    life.check();
    // A PIN whose upload is still owed: the relay knows the previous verifier.
    const std::optional<QString> pending = co_await m_store->readPinPending();
    life.check();
    if (pending == derived) {
        const std::optional<QString> stored = co_await m_store->readPinVerifier();
        life.check();
        co_return stored && !stored->isEmpty() ? *stored : derived;
    }
    co_return derived;
}

QCoro::Task<std::optional<QString>> PinSignIn::setAppPin(QString pin)
{
    const LifeToken::Watch life = m_life.watch();
    if (auto refusal = AppPin::validate(pin))
        co_return refusal;
    // A decoy session only looks as if the PIN were set: the flag changes in memory and the
    // function returns before anything reaches the store.
    if (m_account.decoySession()) {
        m_account.account().appPinSet = true;
        m_account.notify();
        co_return std::nullopt;
    }
    if (auto refusal = co_await refusalOfNewPin(pin))
        co_return refusal;
    life.check();
    const int iterations = co_await AppPin::calibrate();
    life.check();
    const QString record = co_await AppPin::makeRecord(pin, iterations);
    life.check();
    // Saved before the settings in memory change, so a failed write leaves appPinSet and
    // appPinDigits as they were.
    co_await m_store->saveAppPin(record);
    life.check();
    AccountSettings& account = m_account.account();
    account.appPinSet = true;
    account.appPinDigits = AppPin::digitsOf(record).value_or(6);
    co_await pinAttemptsReset();
    life.check();
    logState(u"security", u"pin_set", Json { { "it", iterations } });
    m_account.notify();
    co_return std::nullopt;
}

QCoro::Task<> PinSignIn::pinAttemptsReset()
{
    const LifeToken::Watch life = m_life.watch();
    AccountSettings& account = m_account.account();
    PinLimiter limiter = PinLimiter::decode(account.pinLimiterRecord);
    // Nothing is counted and no lock runs, so the write to the store is spared.
    if (limiter.n() == 0 && limiter.until() == 0)
        co_return;
    limiter.reset();
    account.pinLimiterRecord = limiter.encode();
    try {
        co_await m_store->saveAppPinFail(limiter.encode());
    } catch (const std::exception&) {
        // The limiter in memory is cleared; the store logged its failure.
    }
}

QCoro::Task<QString> PinSignIn::pinRecoveryFromPasskey()
{
    // This desktop host has no passkey side (PasskeyBridge::supported() is
    // false), so no PRF output can be had.
    throw RelayException(u"This "_s + tx(u"device"_s)
        + u" cannot use a passkey (Google Play services and a screen lock are required)."_s);
    // Never reached, but the co_return makes this function a coroutine. The exception above
    // therefore travels in the task and surfaces at the caller's co_await, inside its try block.
    co_return QString();
}

} // namespace velkani
