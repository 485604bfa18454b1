#pragma once

// The own-account family: the account's removal from this device and the relay, logging out, the app lock with the
// duress switch (the decoy session on store B, the tap pattern) and its quiet alert, the account PIN kept with the
// relay and its reminders, the user's own profile (picture, status line, face card) and what the user does about a
// device that went astray. Built by the state over its hooks and the account, relay, send and chats families it works
// with. Main thread only.

#include "app/models/conversation.h"
#include "app/state/own_account/account_pin.h"
#include "app/state/own_account/account_removal.h"
#include "app/state/own_account/app_lock.h"
#include "app/state/own_account/duress_alert.h"
#include "app/state/own_account/duress_switch.h"
#include "app/state/own_account/lost_reports.h"
#include "app/state/own_account/own_account_hooks.h"
#include "app/state/own_account/own_profile.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

class AccountFamily;
class ChatsFamily;
class RelayFamily;
class SendFamily;

class OwnAccountFamily {
public:
    OwnAccountFamily(OwnAccountHooks hooks, LockHooks lock, DuressAlertHooks alert, DuressHooks duress,
        RemovalHooks removal, AccountFamily& account, RelayFamily& relay, SendFamily& send, ChatsFamily& chats)
        : m_hooks(std::move(hooks)), m_lockHooks(std::move(lock)), m_alertHooks(std::move(alert)),
          m_duressHooks(std::move(duress)), m_removalHooks(std::move(removal)),
          m_removal(m_hooks, m_removalHooks, account), m_lock(m_hooks, m_lockHooks, account, relay, m_duress),
          m_alert(m_hooks, m_alertHooks, account, m_lock),
          m_duress(m_hooks, m_lockHooks, m_alertHooks, m_duressHooks, chats, m_lock, m_alert),
          m_pin(m_hooks, account, relay, m_lock), m_profile(m_hooks, account, send),
          m_lost(m_hooks, account, relay, m_lock)
    {
    }
    OwnAccountFamily(const OwnAccountFamily&) = delete;
    OwnAccountFamily& operator=(const OwnAccountFamily&) = delete;

    // The account's life on this device (account_removal.h).
    QCoro::Task<std::optional<QString>> deleteAccountEverywhere(std::optional<QString> pin = std::nullopt)
    {
        return m_removal.deleteAccountEverywhere(std::move(pin));
    }
    static QCoro::Task<> removeAccountFromPhone(AccountEntry entry)
    {
        return AccountRemoval::removeAccountFromPhone(std::move(entry));
    }
    QCoro::Task<std::optional<QString>> removePasskeyRecovery() { return m_removal.removePasskeyRecovery(); }
    QCoro::Task<std::optional<QString>> logOut() { return m_removal.logOut(); }
    void loadDemoChats() { m_removal.loadDemoChats(); }
    void replayTour() { m_removal.replayTour(); }

    // The app lock (app_lock.h). Rebuilds the session from the stored phrase
    // after the user proved themselves; false when it could not. Concurrent
    // calls share one run.
    QCoro::Task<bool> unlock() { return m_lock.unlock(); }
    // Drops the live session: store, keys, relay connection and calls.
    QCoro::Task<> _teardownSession() { return m_lock.teardownSession(); }
    // The lock screen's fields; a duress secret opens the decoy instead.
    QCoro::Task<bool> tryUnlockWithPin(QString pin) { return m_lock.tryUnlockWithPin(std::move(pin)); }
    QCoro::Task<bool> tryUnlockWithPhrase(QString words) { return m_lock.tryUnlockWithPhrase(std::move(words)); }
    // Proves the app PIN without unlocking; a miss is counted.
    QCoro::Task<bool> verifyAppPin(QString pin) { return m_lock.verifyAppPin(std::move(pin)); }
    QCoro::Task<bool> checkRecoveryPhrase(QString words) { return m_lock.checkRecoveryPhrase(std::move(words)); }
    // Locks only with the app lock on and onboarding done.
    QCoro::Task<> lockNow() { return m_lock.lockNow(); }
    QCoro::Task<> setAppLockEnabled(bool on) { return m_lock.setAppLockEnabled(on); }
    qint64 pinLockoutRemainingMs() { return m_lock.pinLockoutRemainingMs(); }
    // Whether `pin` is the duress secret.
    QCoro::Task<bool> _duressCollides(QString pin) { return m_lock.duressMatches(std::move(pin)); }
    // An unlock is running.
    bool unlocking() const { return m_lock.unlocking(); }
    // The quiet alert to the duress contact (duress_alert.h); never fails.
    QCoro::Task<> _sendDuressAlert() { return m_alert.send(); }
    QCoro::Task<bool> _duressAlertSend(QString contactId, RelayChannel* channel, qint64 deadlineMs)
    {
        return m_alert.sendTo(std::move(contactId), channel, deadlineMs);
    }

    // The duress switch (duress_switch.h). Opens the decoy session on store B
    // after the quiet alert; false when it could not.
    QCoro::Task<bool> _unlockDecoy() { return m_duress.unlockDecoy(); }
    // The duress secret, typed or a tap pattern's; none on success, else the sentence.
    QCoro::Task<std::optional<QString>> setDuressSecret(QString secret)
    {
        return m_duress.setSecret(std::move(secret));
    }
    // Who gets the quiet alert (none or blank: nobody).
    QCoro::Task<> setDuressContact(std::optional<QString> contactId)
    {
        return m_duress.setContact(std::move(contactId));
    }
    // Whether the chat is mirrored into store B and shown in the decoy session.
    QCoro::Task<> setDuressVisible(QString contactId, bool visible)
    {
        return m_duress.setVisible(std::move(contactId), visible);
    }
    void duressStartRecording() { m_duress.startRecording(); }
    // Ends the recording of a duress pattern, keeping what was recorded.
    void duressStopRecording() { m_duress.stopRecording(); }
    void duressResetRecording() { m_duress.resetRecording(); }
    // A quick tap on the window, as a cell of a 4 by 7 grid.
    void duressTouch(int column, int row) { m_duress.touch(column, row); }
    // The taps and spots of the pattern being recorded, and the set-up
    // screen's first round.
    DuressSwitch& duressSwitch() { return m_duress; }
    // Between the real account and the decoy session, either way.
    QCoro::Task<> switchDuress() { return m_duress.switchDuress(); }
    // One pattern check; a match switches. Never fails.

    // The account PIN (account_pin.h): none on success, else the sentence.
    QCoro::Task<std::optional<QString>> setVelkaniPin(QString pin) { return m_pin.setVelkaniPin(std::move(pin)); }
    QCoro::Task<std::optional<QString>> confirmVelkaniPin(QString pin)
    {
        return m_pin.confirmVelkaniPin(std::move(pin));
    }
    QCoro::Task<std::optional<QString>> completePinResetHere(AccountPin::Asker ask)
    {
        return m_pin.completePinResetHere(std::move(ask));
    }
    QCoro::Task<std::optional<QString>> cancelPinReset() { return m_pin.cancelPinReset(); }
    void deferPinSetup() { m_pin.deferPinSetup(); }
    QCoro::Task<> signInAgainWithPin() { return m_pin.signInAgainWithPin(); }
    void requirePinChange() { m_pin.requirePinChange(); }
    QCoro::Task<bool> pinDueThisWeek() { return m_pin.pinDueThisWeek(); }
    QCoro::Task<> markPhraseConfirmed() { return m_pin.markPhraseConfirmed(); }
    QCoro::Task<> dismissPhraseNudge() { return m_pin.dismissPhraseNudge(); }
    QCoro::Task<> noteRecoveryCodeMade() { return m_pin.noteRecoveryCodeMade(); }
    // Seconds until this device may set the PIN, after a too-new refusal; 0 when none.
    qint64 tooNewWaitS() const { return m_pin.tooNewWaitS(); }

    // The own profile (own_profile.h).
    QCoro::Task<> setMyAvatar(QByteArray jpeg) { return m_profile.setMyAvatar(std::move(jpeg)); }
    QCoro::Task<> removeMyAvatar() { return m_profile.removeMyAvatar(); }
    void notifyAvatarViewed(const Conversation& conversation) { m_profile.notifyAvatarViewed(conversation); }
    QCoro::Task<> setMyStatus(std::optional<QString> text) { return m_profile.setMyStatus(std::move(text)); }
    QCoro::Task<> setMyFaceCard(QByteArray bytes) { return m_profile.setMyFaceCard(std::move(bytes)); }
    QCoro::Task<> resendProfileToConnected() { return m_profile.resendToConnected(); }
    // The photo pickers' longest edge in pixels and JPEG quality.
    std::pair<double, int> photoPickerLimits() const
    {
        return OwnProfile::photoPickerLimits(m_hooks.settings().media.sendFullQuality);
    }

    // Lost devices (lost_reports.h).
    QCoro::Task<std::optional<int>> reportOtherDevicesLost() { return m_lost.reportOtherDevicesLost(); }
    QCoro::Task<std::optional<QString>> cancelLostReport(std::optional<QString> pin = std::nullopt)
    {
        return m_lost.cancelLostReport(std::move(pin));
    }
    QCoro::Task<std::optional<QString>> notMe(QString deviceId, QString currentPin, QString newPin)
    {
        return m_lost.notMe(std::move(deviceId), std::move(currentPin), std::move(newPin));
    }
    QString lostLane() const { return m_lost.lostLane(); }

private:
    const OwnAccountHooks m_hooks;
    const LockHooks m_lockHooks;
    const DuressAlertHooks m_alertHooks;
    const DuressHooks m_duressHooks;
    const RemovalHooks m_removalHooks;
    AccountRemoval m_removal;
    AppLock m_lock;
    DuressAlert m_alert;
    DuressSwitch m_duress;
    AccountPin m_pin;
    OwnProfile m_profile;
    LostReports m_lost;
};

} // namespace velkani
