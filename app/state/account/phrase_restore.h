#pragma once

// Bringing an account back onto this installation from its 12 words: the
// identity derived and saved, the old account's credentials and PIN data
// dropped, the store opened, and a sign-in at the relay that asks for the
// account PIN through the PIN asker. The after-restore marks (the offer to
// restore a backup, the home screen's fresh-start notice) live here too.
// Main thread only.

#include "app/state/account/account_control.h"
#include "app/state/account/onboarding.h"
#include "app/state/account/pin_sign_in.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

// What the restore reads and changes of the state beyond onboarding's hooks.
struct RestoreHooks {
    // Whether the root still offers to restore a backup at start.
    std::function<bool&()> restoreOfferDue;
    // Forgets the previous account's own-device list, its signature and
    // the mark that this device's record was registered.
    std::function<void()> forgetAccountDevices;
    // Starts the look-up of the profile snapshot, without waiting for it.
    std::function<void()> lookUpProfileSnapshot;
};

class PhraseRestore {
public:
    // What a restore answers instead of a sentence when the screen has to
    // decide: the relay does not know the identity, or a PIN reset waits.
    static constexpr QStringView kUnknownIdentity = u"__velkani_unknown_identity__";
    static constexpr QStringView kPinResetPending = u"__velkani_pin_reset_pending__";
    // The answer to words that are no valid phrase at all.
    static constexpr QStringView kNotAPhrase = u"That doesn't look like a valid 12-word recovery phrase.";

    PhraseRestore(std::shared_ptr<SecureStore> store, OnboardingHooks onboarding, RestoreHooks hooks, PinSignIn& signIn,
        AccountControl& control);
    PhraseRestore(const PhraseRestore&) = delete;
    PhraseRestore& operator=(const PhraseRestore&) = delete;

    // None once the account is back (or, outside connected mode, once the
    // identity is); else the sentence to show or one of the two markers.
    // With `allowNewIdentity` an identity the relay does not know is
    // registered as a new account. The words are never logged.
    QCoro::Task<std::optional<QString>> restoreFromPhrase(QString phrase, bool allowNewIdentity = false);
    QCoro::Task<> setRestoreOfferDue(bool due);
    QCoro::Task<> markPostRestoreNotice();

    // Lower-cased, trimmed, one blank between words.
    static QString normalized(const QString& phrase);

private:
    // Drops the old account's credentials and PIN data, on disk and in memory.
    QCoro::Task<> forgetAccount();
    // The relay's answer to the restored identity: credentials, or the
    // sentence or marker that ends the restore with the relay status it
    // leaves.
    struct SignIn {
        std::optional<Credentials> credentials;
        std::optional<QString> refusal;
        RelayStatus status = RelayStatus::offline;
    };
    QCoro::Task<SignIn> signIn(std::shared_ptr<const VelkaniIdentity> identity, bool allowNewIdentity);
    // The end of a sign-in or registration that failed for another reason:
    // status error with the failure's scrubbed text.
    SignIn failed(const std::exception& error);
    QCoro::Task<> adopt(Credentials credentials);

    const std::shared_ptr<SecureStore> m_store;
    const OnboardingHooks m_onboarding;
    const RestoreHooks m_hooks;
    PinSignIn& m_signIn;
    AccountControl& m_control;
    const LifeToken m_life;
};

} // namespace velkani
