#pragma once

// The account-control family: polls the relay's security notices, queues
// the ones that need the person as alert cards (one shown at a time) with a
// system notification, finishes PIN and passkey-recovery uploads that had to
// wait, and keeps the seven-day PIN-reset wait. The notice cursor (the
// highest id handled) only grows and is saved only after a successful
// fetch, so a notice alerts at most once per installation; the very first
// refresh of an installation only moves it. Main thread only.

#include "app/net/relay/relay_api.h"
#include "app/state/account/account_hooks.h"
#include "app/util/json.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace velkani {

class SecureStore;

// What account control needs of the device family and the connection.
struct ControlHooks {
    std::function<QCoro::Task<std::optional<QString>>()> deviceToken;
    std::function<std::optional<QString>()> deviceId;
    // The user wants the relay connection (connected mode).
    std::function<bool()> connectWanted;
    std::function<QCoro::Task<>()> connectChannel;
    // The system notification of a security notice (title, line).
    std::function<QCoro::Task<>(QString, QString)> showSecurityNotice;
    // The notice that a PIN reset is ready, at the given time; false on failure.
    std::function<QCoro::Task<bool>(QDateTime)> scheduleSecurity;
    // The previous PIN share's release time has passed: fetch it.
    std::function<void()> oldBackupsDue;
};

class AccountControl {
public:
    AccountControl(std::shared_ptr<SecureStore> store, AccountHooks account, ControlHooks hooks);

    // Polls the notice feed; dropped while the decoy session is active, a
    // refresh runs, the connection is off or no relay token is stored.
    QCoro::Task<> refresh(QString why);
    // Shows the next queued alert in place of the current one.
    void dismissAlert();
    // Clears the current alert without taking the next one; the next poll shows it.
    void clearAlert();
    // Makes `alert` ({"kind", "detail", "at"}) the current one.
    void showAlert(Json alert) { m_alert = std::move(alert); }
    // What the fetch of the previous PIN share learnt: when the relay
    // releases it, or none once nothing is pending.
    void setOldBackupsAt(std::optional<QDateTime> at) { m_oldBackupsAt = std::move(at); }

    // Uploads a PIN verifier that is still owed; it stays owed while the
    // relay refuses this device as too new, or on any other failure.
    QCoro::Task<> sendPendingPin(QString verifier);
    QCoro::Task<> sendPinRecovery();

    // The relay's PIN status for this identity; none on any failure.
    static QCoro::Task<std::optional<PinStatus>> pinStatus(RelayApi api, const VelkaniIdentity& identity);
    // While a reset wait runs: asks the relay whether it still runs; the
    // sentence when it was cancelled elsewhere, else none.
    QCoro::Task<std::optional<QString>> refreshResetWait();
    QCoro::Task<> waitForReset(std::optional<QDateTime> dueAt);
    QCoro::Task<> clearResetWait();

    bool accountPinSet() const { return m_accountPinSet; }
    void setAccountPinSet(bool set) { m_accountPinSet = set; }
    bool pinRecoverySet() const { return m_pinRecoverySet; }
    const std::optional<QDateTime>& oldBackupsAt() const { return m_oldBackupsAt; }
    bool needsPinSetup() const { return m_needsPinSetup; }
    // What a PIN set or confirmed on this device tells account control at once.
    void setNeedsPinSetup(bool needed) { m_needsPinSetup = needed; }
    void setPinChangeWaitS(qint64 seconds) { m_pinChangeWaitS = seconds; }
    void setPinChangeSentAt(QDateTime at) { m_pinChangeSentAt = std::move(at); }
    const std::vector<Json>& securityNotices() const { return m_notices; }
    const std::deque<Json>& securityAlertQueue() const { return m_alertQueue; }
    const std::optional<Json>& securityAlert() const { return m_alert; }
    bool busy() const { return m_busy; }
    const std::optional<QDateTime>& pinChangeSentAt() const { return m_pinChangeSentAt; }
    qint64 pinChangeWaitS() const { return m_pinChangeWaitS; }

private:
    QCoro::Task<> fetchNotices(QString why, QString token);
    // Queues and notifies the fresh notices that need the person.
    void takeFresh(const std::vector<Json>& fresh, qint64 cursor);
    QCoro::Task<> notifySecurity(Json notice);

    std::shared_ptr<SecureStore> m_store;
    AccountHooks m_account;
    ControlHooks m_hooks;
    bool m_accountPinSet = false;
    bool m_pinRecoverySet = false;
    std::optional<QDateTime> m_oldBackupsAt;
    bool m_needsPinSetup = false;
    std::vector<Json> m_notices;
    std::deque<Json> m_alertQueue;
    std::optional<Json> m_alert;
    bool m_busy = false;
    // Expires with this family; its coroutines check it after each wait.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
    std::optional<QDateTime> m_pinChangeSentAt;
    qint64 m_pinChangeWaitS = 0;
};

} // namespace velkani
