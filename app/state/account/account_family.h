#pragma once

// The account family: this installation's devices, the account's PIN
// sign-in and control (security notices, PIN uploads and the reset wait),
// the lost-device procedure and the profile and face-card distribution.
// Built by the state over its hooks (account_hooks.h and each part's own
// hooks); the parts call each other only through those hooks. Main thread
// only.

#include "app/state/account/account_control.h"
#include "app/state/account/account_hooks.h"
#include "app/state/account/device_link.h"
#include "app/state/account/lost_device.h"
#include "app/state/account/onboarding.h"
#include "app/state/account/own_devices.h"
#include "app/state/account/phrase_restore.h"
#include "app/state/account/pin_sign_in.h"
#include "app/state/account/profile_distribution.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

// What each part of the family reads and asks of the rest of the state.
struct AccountSources {
    AccountHooks account;
    DeviceHooks devices;
    ControlHooks control;
    SignInHooks signIn;
    LostHooks lost;
    ProfileHooks profile;
    OnboardingHooks onboarding;
    RestoreHooks restore;
};

class AccountFamily {
public:
    AccountFamily(std::shared_ptr<SecureStore> store, AccountSources sources);
    AccountFamily(const AccountFamily&) = delete;
    AccountFamily& operator=(const AccountFamily&) = delete;

    // ---- own devices (own_devices.h) ---------------------------------------
    const OwnDevices& ownDevices() const { return m_devices; }
    OwnDevices& devices() { return m_devices; }
    // This installation's device id, made once from the stored device seed;
    // none when it cannot be had.
    QCoro::Task<std::optional<QString>> _ensureDeviceId() { return m_devices.ensureDeviceId(); }
    // Registers this device's signed record with the relay once per run; a
    // caller while a registration runs awaits that one. Never fails.
    QCoro::Task<> _ensureDeviceRecord() { return m_devices.ensureDeviceRecord(); }
    // Fetches the account's devices; tells linked contacts when the set of
    // ids changed. Failures are logged only.
    QCoro::Task<> refreshDevices() { return m_devices.refreshDevices(); }
    QCoro::Task<std::optional<QString>> revokeDevice(QString deviceId);
    // The device token, registering this device first when none is stored.
    QCoro::Task<std::optional<QString>> _deviceToken() { return m_devices.deviceToken(); }
    QCoro::Task<> _broadcastDeviceList(std::optional<QString> toPeer = std::nullopt);

    // ---- account control (account_control.h) -------------------------------
    const AccountControl& accountControl() const { return m_control; }
    AccountControl& accountControl() { return m_control; }
    AccountControl& control() { return m_control; }
    // Asks the relay for new security notices and the PIN set-up state; a
    // refresh while one runs is dropped.
    QCoro::Task<> refreshAccountControl(QString why);
    // While a PIN reset wait runs, asks the relay whether it still runs; the
    // sentence to show when the reset was cancelled elsewhere, else none.
    QCoro::Task<std::optional<QString>> refreshResetWait() { return m_control.refreshResetWait(); }
    // The user's sentence for a relay refusal, or none (security_texts.h).
    static std::optional<QString> accountControlSentence(const std::exception& error);
    // Records a PIN-reset wait, and ends it.
    QCoro::Task<> _waitForReset(std::optional<QDateTime> dueAt);
    QCoro::Task<> _clearResetWait() { return m_control.clearResetWait(); }
    // Shows the next queued security alert in place of the current one.
    void dismissSecurityAlert() { m_control.dismissAlert(); }

    // ---- sign-in with the account PIN (pin_sign_in.h) -----------------------
    PinSignIn& signIn() { return m_signIn; }
    // The challenge login, asking the user through the PIN asker for the
    // account PIN while the relay wants one; none when the user cancelled.
    // Fails with PinResetPending, RelayPinRequired (no asker) or a relay
    // error the loop does not handle. `identity` is copied before the first
    // wait.
    QCoro::Task<std::optional<Credentials>> _loginWithPin(
        RelayApi api, const VelkaniIdentity& identity, PinAskKind kind);
    // Makes `pin` the app PIN; none on success, else the sentence to show.
    QCoro::Task<std::optional<QString>> setAppPin(QString pin);

    // ---- lost device and profile distribution ------------------------------
    LostDevice& lostDevice() { return m_lost; }
    const LostDevice& lostDevice() const { return m_lost; }
    ProfileDistribution& profileDistribution() { return m_profile; }
    // For shutdown: both stop their timers and end their work in flight.
    void stopLostAndProfile();
    // Sends the face card to `peer` when it lacks it (profile_distribution.h).
    void _maybeSendFaceCard(const QString& peer) { m_profile.maybeSendFaceCard(peer); }

    // ---- onboarding (onboarding.h, handle_rules.h) ----------------------------
    // None once onboarding is complete, else the sentence to show.
    QCoro::Task<std::optional<QString>> quickStart() { return m_onboarding.quickStart(); }
    QCoro::Task<> generateIdentity() { return m_onboarding.generateIdentity(); }
    QCoro::Task<> registerWithRelay() { return m_onboarding.registerWithRelay(); }
    QCoro::Task<> _acdPlace() { return m_onboarding.acdPlace(); }
    QCoro::Task<std::optional<QString>> setHandle(QString text);
    static std::optional<QString> validateHandle(const QString& text);
    static QString autoHandle();
    QCoro::Task<> acceptEula() { return m_onboarding.acceptEula(); }
    QCoro::Task<> completeOnboarding() { return m_onboarding.completeOnboarding(); }
    QCoro::Task<> dismissFreshStartNotice() { return m_onboarding.dismissFreshStartNotice(); }
    bool freshStartNotice() const { return m_account.account().freshStartNotice; }

    // ---- restoring from the 12 words (phrase_restore.h) ---------------------
    QCoro::Task<std::optional<QString>> restoreFromPhrase(QString phrase, bool allowNewIdentity = false);
    QCoro::Task<> setRestoreOfferDue(bool due) { return m_restore.setRestoreOfferDue(due); }
    QCoro::Task<> markPostRestoreNotice() { return m_restore.markPostRestoreNotice(); }
    // Allows bringing the account back on this device after a reinstall,
    // in memory and in the store.
    QCoro::Task<> allowBioRecovery();

    // ---- linking this installation to the account (device_link.h) ---------
    DeviceLink& deviceLink() { return m_link; }

private:
    const AccountHooks m_account;
    const std::shared_ptr<SecureStore> m_store;
    OwnDevices m_devices;
    AccountControl m_control;
    PinSignIn m_signIn;
    LostDevice m_lost;
    ProfileDistribution m_profile;
    Onboarding m_onboarding;
    PhraseRestore m_restore;
    DeviceLink m_link;
};

} // namespace velkani
