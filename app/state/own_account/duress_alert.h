#pragma once

// The quiet alert of the duress switch: an ordinary-looking text to the
// duress contact, sent from the real account while the app is locked. Just
// enough of the real session comes up (identity, the real store, a relay
// channel that is never connected itself, only its sealed lane), the text
// goes sealed and is filed as sent once the lane settled, and everything
// goes down again before store B opens. The event log records nothing
// meanwhile. Every failure is silent. Main thread only.

#include "app/net/relay/relay_channel.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AccountFamily;
class AppLock;
struct DuressAlertHooks;
struct OwnAccountHooks;

class DuressAlert {
public:
    // The whole send is cut off after this.
    static constexpr std::chrono::milliseconds kLimit { 4000 };
    static inline const QString kText = QStringLiteral("Running late, will call you later.");

    // The hooks, families and lock outlive the alert.
    DuressAlert(const OwnAccountHooks& hooks, const DuressAlertHooks& alert, AccountFamily& account, AppLock& lock);

    // Nothing in the decoy session or without a duress contact; never fails.
    QCoro::Task<> send();
    // True when the relay took the alert by `deadlineMs` and it is filed as
    // sent in the real chat (never in store B).
    QCoro::Task<bool> sendTo(QString contactId, RelayChannel* channel, qint64 deadlineMs);

private:
    // Brings up the real session's minimum and sends under the limit; true
    // when a temporary channel was made.
    QCoro::Task<bool> bringUpAndSend(QString contactId);

    const OwnAccountHooks& m_hooks;
    const DuressAlertHooks& m_alert;
    AccountFamily& m_account;
    AppLock& m_lock;
    const LifeToken m_life;
};

} // namespace velkani
