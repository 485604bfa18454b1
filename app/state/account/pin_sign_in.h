#pragma once

// Sign-in with the account PIN: the challenge login that asks the user for
// the PIN through the shell's PIN asker for as long as the relay wants one,
// with the three ways out of a forgotten PIN (a 7-day reset, a passkey, or
// cancelling). The account PIN and the app PIN are one PIN: a sign-in with
// a typed PIN also makes it the app PIN. Main thread only.

#include "app/net/relay/relay_api.h"
#include "app/state/account/account_hooks.h"
#include "app/state/account/pin_ask.h"
#include "app/state/common/life_token.h"
#include "app/state/relay/credentials.h"
#include "app/state/relay/relay_connection.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velkani {

class SecureStore;

using PinAsker = std::function<QCoro::Task<PinAnswer>(PinAsk)>;

// What the loop needs of the connection and of account control.
struct SignInHooks {
    // The installed PIN asker; empty when none.
    std::function<PinAsker()> asker;
    // The challenge login of the relay connection.
    std::function<QCoro::Task<Credentials>(RelayApi, const VelkaniIdentity&, LoginOptions)> loginExisting;
    std::function<QCoro::Task<>(std::optional<QDateTime>)> waitForReset;
    std::function<QCoro::Task<>()> clearResetWait;
};

class PinSignIn {
public:
    PinSignIn(std::shared_ptr<SecureStore> store, AccountHooks account, SignInHooks hooks);

    // The credentials, or none when the user cancelled. Fails with
    // PinResetPending, RelayPinRequired when no asker is installed, or a
    // relay error the loop does not handle. `identity` is copied at once.
    QCoro::Task<std::optional<Credentials>> loginWithPin(
        RelayApi api, const VelkaniIdentity& identity, PinAskKind kind);
    // Makes `pin` the app PIN; none on success, else the sentence to show.
    QCoro::Task<std::optional<QString>> setAppPin(QString pin);
    // The verifier to send for `pin`; none when no phrase is stored.
    QCoro::Task<std::optional<QString>> verifierFor(QString pin);

private:
    // What one branch of the loop ends in: credentials, another prompt, or
    // (neither) the user's cancel.
    struct Step {
        std::optional<Credentials> credentials;
        std::optional<PinAsk> askAgain;
    };

    QCoro::Task<Step> typed(RelayApi api, const VelkaniIdentity& identity, PinAskKind kind, QString pin);
    QCoro::Task<Step> forgot(RelayApi api, const VelkaniIdentity& identity, PinAsker asker);
    QCoro::Task<Step> forgotWithPasskey(RelayApi api, const VelkaniIdentity& identity, PinAskKind kind, PinAsker asker);
    // Asks for a new PIN until one is acceptable; none when the user gave up.
    QCoro::Task<std::optional<QString>> chooseNewPin(PinAsker asker, PinAsk ask);
    // The sentence that refuses `pin` as a new PIN, or none.
    QCoro::Task<std::optional<QString>> refusalOfNewPin(QString pin);
    // The PIN became the account's: it is the app PIN too, typed now.
    QCoro::Task<> adopt(QString pin);
    QCoro::Task<> pinAttemptsReset();
    QCoro::Task<QString> pinRecoveryFromPasskey();

    std::shared_ptr<SecureStore> m_store;
    AccountHooks m_account;
    SignInHooks m_hooks;
    // A sign-in or PIN change still waiting when its owner goes stops at
    // its next step instead of writing into what is gone.
    LifeToken m_life;
};

} // namespace velkani
