#pragma once

// The account PIN the relay keeps as a verifier: setting it (queued when the
// relay says this device joined too recently), confirming it (on the device
// when a stored verifier matches, else by a login), finishing or cancelling
// a 7-day reset, and the small reminders around it (the weekly PIN check,
// the recovery-phrase nudge, recovery codes). Every PIN that becomes the
// account's also becomes the app PIN. Each operation answers none on
// success, else the sentence to show; a refusal leaves the stored PIN state
// as it was. Main thread only.

#include "app/crypto/identity/velkani_identity.h"
#include "app/state/account/pin_ask.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AccountFamily;
class AppLock;
class RelayFamily;
struct OwnAccountHooks;

class AccountPin {
public:
    using Asker = std::function<QCoro::Task<PinAnswer>(PinAsk)>;

    // How long a PIN waits between two reminders: a week.
    static constexpr qint64 kPinReminderMs = 7LL * 24 * 3600 * 1000;

    // The hooks and families outlive the PIN.
    AccountPin(const OwnAccountHooks& hooks, AccountFamily& account, RelayFamily& relay, AppLock& lock);

    QCoro::Task<std::optional<QString>> setVelkaniPin(QString pin);
    QCoro::Task<std::optional<QString>> confirmVelkaniPin(QString pin);
    // Asks for a new PIN through `ask` until the relay takes one or the user gives up.
    QCoro::Task<std::optional<QString>> completePinResetHere(Asker ask);
    QCoro::Task<std::optional<QString>> cancelPinReset();
    void deferPinSetup();
    QCoro::Task<> signInAgainWithPin();
    void requirePinChange();
    // True when the PIN was not typed here for more than a week (or never).
    QCoro::Task<bool> pinDueThisWeek();
    QCoro::Task<> markPhraseConfirmed();
    QCoro::Task<> dismissPhraseNudge();
    QCoro::Task<> noteRecoveryCodeMade();

    // Seconds until this device may set the PIN, after a too-new refusal; 0 when none.
    qint64 tooNewWaitS() const { return m_tooNewWaitS; }

private:
    // The relay accepted `pin` for the account: it becomes the app PIN, typed now.
    QCoro::Task<std::optional<QString>> adoptAppPin(QString pin);
    // The login credentials became this account's.
    QCoro::Task<> adoptAccount(QString accountId, QString token);
    // The session identity, else the one loaded from the phrase, copied; none without either.
    std::optional<VelkaniIdentity> identityCopy() const;

    const OwnAccountHooks& m_hooks;
    AccountFamily& m_account;
    RelayFamily& m_relay;
    AppLock& m_lock;
    qint64 m_tooNewWaitS = 0;
    const LifeToken m_life;
};

} // namespace velkani
