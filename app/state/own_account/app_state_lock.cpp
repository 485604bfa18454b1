// The state's side of the app lock and the account PIN: thin calls into
// AppLock (app_lock.h) and AccountPin (account_pin.h), built on first use.
#include "app/state/app_state.h"

#include "app/state/own_account/account_pin.h"
#include "app/state/own_account/app_lock.h"

namespace velkani {

// The lock keeps the running unlock and the limiter's monotonic deadline in memory. A second
// object would let two unlocks run side by side and would not know the deadline the first one
// holds.
AppLock& AppState::appLockFamily()
{
    if (!m_appLock)
        m_appLock = std::make_unique<AppLock>(*this);
    return *m_appLock;
}

AccountPin& AppState::accountPinFamily()
{
    if (!m_accountPin)
        m_accountPin = std::make_unique<AccountPin>(*this);
    return *m_accountPin;
}

// Like the forwards below, this hands back the family's task without awaiting it, so no second
// coroutine frame is made and results and exceptions reach the caller unchanged.
QCoro::Task<bool> AppState::unlock()
{
    return appLockFamily().unlock();
}

QCoro::Task<> AppState::_teardownSession()
{
    return appLockFamily().teardownSession();
}

QCoro::Task<bool> AppState::tryUnlockWithPin(QString pin)
{
    return appLockFamily().tryUnlockWithPin(std::move(pin));
}

QCoro::Task<bool> AppState::tryUnlockWithPhrase(QString words)
{
    return appLockFamily().tryUnlockWithPhrase(std::move(words));
}

QCoro::Task<bool> AppState::verifyAppPin(QString pin)
{
    return appLockFamily().verifyAppPin(std::move(pin));
}

QCoro::Task<bool> AppState::checkRecoveryPhrase(QString words)
{
    return appLockFamily().checkRecoveryPhrase(std::move(words));
}

QCoro::Task<> AppState::setAppLockEnabled(bool on)
{
    return appLockFamily().setAppLockEnabled(on);
}

// Synchronous, unlike its neighbours: the value is a snapshot, so a countdown has to ask again.
qint64 AppState::pinLockoutRemainingMs()
{
    return appLockFamily().pinLockoutRemainingMs();
}

// True when the typed PIN equals the duress secret. A check that could not run also answers false,
// so false does not prove that the two differ.
QCoro::Task<bool> AppState::_duressCollides(QString pin)
{
    return appLockFamily().duressMatches(std::move(pin));
}

QCoro::Task<std::optional<QString>> AppState::setVelkaniPin(QString pin)
{
    return accountPinFamily().setVelkaniPin(std::move(pin));
}

QCoro::Task<std::optional<QString>> AppState::confirmVelkaniPin(QString pin)
{
    return accountPinFamily().confirmVelkaniPin(std::move(pin));
}

// `ask` returns a task, so the family can suspend on a question until the answer arrives. It is
// moved along with whatever it captured.
QCoro::Task<std::optional<QString>> AppState::completePinResetHere(std::function<QCoro::Task<PinAnswer>(PinAsk)> ask)
{
    return accountPinFamily().completePinResetHere(std::move(ask));
}

QCoro::Task<std::optional<QString>> AppState::cancelPinReset()
{
    return accountPinFamily().cancelPinReset();
}

void AppState::deferPinSetup()
{
    accountPinFamily().deferPinSetup();
}

QCoro::Task<> AppState::signInAgainWithPin()
{
    return accountPinFamily().signInAgainWithPin();
}

void AppState::requirePinChange()
{
    accountPinFamily().requirePinChange();
}

QCoro::Task<bool> AppState::pinDueThisWeek()
{
    return accountPinFamily().pinDueThisWeek();
}

QCoro::Task<> AppState::markPhraseConfirmed()
{
    return accountPinFamily().markPhraseConfirmed();
}

QCoro::Task<> AppState::dismissPhraseNudge()
{
    return accountPinFamily().dismissPhraseNudge();
}

QCoro::Task<> AppState::noteRecoveryCodeMade()
{
    return accountPinFamily().noteRecoveryCodeMade();
}

} // namespace velkani
