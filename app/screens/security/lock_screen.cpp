/*
 * Tries a PIN or a recovery phrase against the user's own account and words what the lock screen
 * shows meanwhile. submitPin() leads to tryPin(), which compares the limiter's failure count
 * before and after the try to tell a wrong PIN from a store that did not open. During a lockout
 * the ticker emits changed, so the countdown is read again. forgotPin() switches to the phrase and
 * leaves a mark that makes tryPhrase() ask for a new PIN once the account opens.
 */
#include "lock_screen.h"

#include "app/data/app_pin.h"
#include "app/data/pin_limiter.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Failed tries counted so far by the app PIN's limiter.
qint64 pinFailures(const AppState& state)
{
    return PinLimiter::decode(state.settings().account.pinLimiterRecord).n();
}

QString firstTwoUpper(const QString& text)
{
    return text.left(2).toUpper();
}

} // namespace

LockScreenController::LockScreenController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &LockScreenController::changed);
    // A lockout may already be running when the screen opens, so the ticker is armed here as well
    // as after a failed try.
    armTick();
}

LockScreenController::~LockScreenController() = default;

QString LockScreenController::title() const
{
    const AppState* state = AppScope::instance().state();
    const std::optional<QString> handle = state ? state->settings().account.handle : std::nullopt;
    return handle && !handle->isEmpty() ? u":"_s + *handle : u"Velkani"_s;
}

// The handle goes before the account id, and "V" stands in when both are absent or empty. The
// handle "mara" gives "MA"; a single character gives just itself.
QString LockScreenController::initialsOf(const std::optional<QString>& handle, const std::optional<QString>& accountId)
{
    if (handle && !handle->isEmpty())
        return firstTwoUpper(*handle);
    if (accountId && !accountId->isEmpty())
        return firstTwoUpper(*accountId);
    return u"V"_s;
}

QString LockScreenController::initials() const
{
    const AppState* state = AppScope::instance().state();
    return state ? initialsOf(state->settings().account.handle, state->values().accountId) : initialsOf({}, {});
}

QString LockScreenController::avatarPath() const
{
    const AppState* state = AppScope::instance().state();
    return state ? state->settings().profile.selfAvatar.value_or(QString()) : QString();
}

bool LockScreenController::hasAppPin() const
{
    const AppState* state = AppScope::instance().state();
    return state && state->settings().account.appPinSet;
}

int LockScreenController::digits() const
{
    const AppState* state = AppScope::instance().state();
    // Any stored count other than 4, and a missing state, reads as 6.
    return state && state->settings().account.appPinDigits == 4 ? 4 : 6;
}

bool LockScreenController::unlocking() const
{
    const AppState* state = AppScope::instance().state();
    return state && state->ownAccount().unlocking();
}

qint64 LockScreenController::lockoutMs() const
{
    AppState* state = AppScope::instance().state();
    return state ? state->ownAccount().pinLockoutRemainingMs() : 0;
}

QString LockScreenController::hintText() const
{
    // The lockout outranks the other hints, since no PIN helps until it ends.
    if (const qint64 left = lockoutMs(); left >= 1)
        return tx(u"Too many attempts. Try again in "_s) + AppPin::countdown(left);
    if (unlocking())
        return tx(u"Unlocking\u2026"_s);
    if (m_checking)
        return tx(u"Checking\u2026"_s);
    return tx(u"Enter your Velkani PIN"_s);
}

void LockScreenController::armTick()
{
    m_ticker.arm([this] { return lockoutMs(); }, [this] { Q_EMIT changed(); });
}

void LockScreenController::submitPin(const QString& digits)
{
    // A second submit during a check is dropped, so one entry can't start two tries.
    if (m_checking || unlocking())
        return;
    tryPin(digits);
}

QCoro::Task<> LockScreenController::tryPin(QString digits)
{
    QPointer<LockScreenController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    m_checking = true;
    m_error.reset();
    // Has to be read before the try, which may raise the count.
    const qint64 failuresBefore = pinFailures(*state);
    Q_EMIT changed();
    auto trying = state->ownAccount().tryUnlockWithPin(digits);
    const bool opened = co_await std::move(trying);
    // Both the screen and the state can be replaced during the wait; a result from another state
    // must not change what is shown now.
    if (!self || AppScope::instance().state() != state)
        co_return;
    m_checking = false;
    if (!opened) {
        ++m_attempts;
        // During a lockout hintText() already shows the countdown, so no error stands beside it.
        // Otherwise the count decides: 2 before and 2 after means the PIN was not counted as wrong
        // and the store is named; 2 before and 3 after means the PIN did not match.
        if (lockoutMs() >= 1)
            m_error.reset();
        else if (pinFailures(*state) == failuresBefore)
            m_error = tx(u"Couldn\u2019t reopen your encrypted store. Try again."_s);
        else
            m_error = tx(u"That PIN doesn\u2019t match."_s);
        armTick();
    }
    Q_EMIT changed();
}

void LockScreenController::forgotPin()
{
    if (unlocking())
        return;
    m_fromForgot = true;
    m_phraseMode = true;
    m_error.reset();
    Q_EMIT changed();
}

void LockScreenController::usePhrase(bool on)
{
    m_phraseMode = on;
    m_error.reset();
    Q_EMIT changed();
}

void LockScreenController::submitPhrase(const QString& words)
{
    tryPhrase(words);
}

QCoro::Task<> LockScreenController::tryPhrase(QString words)
{
    QPointer<LockScreenController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // Copied before the wait, because the member can't be read once the screen is gone.
    const bool fromForgot = m_fromForgot;
    auto trying = state->ownAccount().tryUnlockWithPhrase(words);
    const bool opened = co_await std::move(trying);
    if (AppScope::instance().state() != state)
        co_return;
    // The unlock takes the screen away at once: the new PIN is asked for
    // whether or not it still stands.
    if (opened && fromForgot)
        state->ownAccount().requirePinChange();
    if (!self)
        co_return;
    // Emitted for a match and a mismatch alike, but not when the state was replaced or the screen
    // has gone.
    Q_EMIT phraseTried();
    if (!opened)
        m_error = tx(u"That phrase doesn\u2019t match this identity."_s);
    Q_EMIT changed();
}

void LockScreenController::clearError()
{
    m_error.reset();
    Q_EMIT changed();
}

} // namespace velkani
