#pragma once

// What the user does about a device that went astray: reporting every other
// device of the account lost, withdrawing a lost report (on the held device
// or on the one that made it), and answering a security notice with "Not
// me", which blocks that device, signs every device out and sets a new
// account PIN in one step. Every failure comes back as a sentence (or none
// from the report) and leaves the stored tokens, verifier and share as they
// were: nothing is saved before the relay answered. Main thread only.

#include "app/state/common/life_token.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AccountFamily;
class AppLock;
class RelayFamily;
struct OwnAccountHooks;

class LostReports {
public:
    static inline const QString kNoSession
        = QStringLiteral("This device holds no account session, so the relay cannot be asked.");
    static inline const QString kEnterPin = QStringLiteral("Enter your Velkani PIN.");
    static inline const QString kTooEasy = QStringLiteral("That PIN is too easy to guess. Choose another.");

    // The hooks and families outlive the reports.
    LostReports(const OwnAccountHooks& hooks, AccountFamily& account, RelayFamily& relay, AppLock& lock)
        : m_hooks(hooks), m_account(account), m_relay(relay), m_lock(lock)
    {
    }

    // How many devices the relay cut off; none without a relay token or
    // device id (nothing logged) and on any failure (logged).
    QCoro::Task<std::optional<int>> reportOtherDevicesLost();
    QCoro::Task<std::optional<QString>> cancelLostReport(std::optional<QString> pin);
    // Nothing at all inside the decoy session.
    QCoro::Task<std::optional<QString>> notMe(QString deviceId, QString currentPin, QString newPin);

    // "fast" or "slow": how the relay handles this device's last report.
    const QString& lostLane() const { return m_lostLane; }

private:
    // The owner's erase proof; none without the lost-device code or account id.
    QCoro::Task<std::optional<QString>> eraseProof();

    const OwnAccountHooks& m_hooks;
    AccountFamily& m_account;
    RelayFamily& m_relay;
    AppLock& m_lock;
    QString m_lostLane = QStringLiteral("fast");
    const LifeToken m_life;
};

} // namespace velkani
