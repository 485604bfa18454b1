#pragma once

// One-tap onboarding of a new installation: the terms, the identity (a
// fresh recovery phrase, or the one an interrupted start left), the
// account's store, the placement in a relay cell by the account directory,
// the registration at the relay, an automatic handle and the onboarding
// flags. Restoring and linking reuse completeOnboarding. Results reach the
// screens through the state's values and relay status; nothing throws to a
// screen. Main thread only.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/invites.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/completion.h"
#include "app/state/common/life_token.h"
#include "app/state/prefs/settings_values.h"
#include "app/state/relay/credentials.h"
#include "app/state/relay/relay_status.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

// What onboarding reads and asks of the state and the other families.
struct OnboardingHooks {
    // The shell's stored flags (terms, onboarded, tour, connected mode).
    std::function<StoredSettings&()> stored;
    // The account's and the interface's settings in memory.
    std::function<AccountSettings&()> account;
    std::function<InterfaceSettings&()> ui;
    // The account identity; null when none.
    std::function<const VelkaniIdentity*()> identity;
    // Makes `identity` the account's: its phrase words and fingerprint too.
    std::function<void(VelkaniIdentity)> adoptIdentity;
    std::function<void(std::optional<QString>)> setAccountId;
    // Opens the account's message database with the stored phrase's key.
    std::function<QCoro::Task<>()> initStore;
    // Records this account in the device's account list.
    std::function<QCoro::Task<>()> rememberAccount;
    // The invite that arrived before onboarding, taken once, and its contact.
    std::function<std::optional<VelkaniInvite>()> takePendingInvite;
    std::function<QCoro::Task<std::optional<QString>>(VelkaniInvite)> addContactFromInvite;
    std::function<QString()> relayBaseUrl;
    std::function<void(QString)> setRelayBaseUrl;
    std::function<void(RelayStatus)> setRelayStatus;
    std::function<void(std::optional<QString>)> setRelayError;
    // The challenge login of the relay connection, for an identity the
    // relay already knows.
    std::function<QCoro::Task<Credentials>(RelayApi, const VelkaniIdentity&)> loginExisting;
    std::function<QCoro::Task<>()> connectChannel;
    // Tells the shell that onboarded or the app lock changed.
    std::function<void()> bootFactsChanged;
    // The state's log line (category, action, data).
    std::function<void(const QString&, const QString&, const Json&)> log;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
    // The own handle changed: the profile snapshot follows.
    std::function<void()> profileChanged;
};

class Onboarding {
public:
    // Automatic handles tried before quick start goes on without one.
    static constexpr int kAutoHandleTries = 4;

    Onboarding(std::shared_ptr<SecureStore> store, OnboardingHooks hooks)
        : m_store(std::move(store)), m_hooks(std::move(hooks))
    {
    }
    Onboarding(const Onboarding&) = delete;
    Onboarding& operator=(const Onboarding&) = delete;

    // None once onboarding is complete; the sentence when no identity can
    // be kept (a memory-only secure store would lose the phrase at exit), or
    // the failure's own text. One runs at a time: a call while one runs
    // awaits that one's outcome, so a retry after a screen's time limit never
    // starts a second identity beside the first.
    QCoro::Task<std::optional<QString>> quickStart();
    QCoro::Task<> generateIdentity();
    QCoro::Task<> registerWithRelay();
    QCoro::Task<> acdPlace();
    QCoro::Task<std::optional<QString>> setHandle(QString text);
    QCoro::Task<> acceptEula();
    QCoro::Task<> completeOnboarding();
    QCoro::Task<> dismissFreshStartNotice();

    static QString memoryOnlySentence();

private:
    // The quick start under way and, once done, its outcome.
    struct QuickStartRun {
        Completion done;
        std::optional<QString> failure;
    };
    QCoro::Task<> runQuickStart(std::shared_ptr<QuickStartRun> run);
    QCoro::Task<std::optional<QString>> quickStartSteps();

    // A first registration; an identity the relay already knows signs in
    // with the challenge login instead.
    QCoro::Task<Credentials> signUp(RelayApi api, std::shared_ptr<const VelkaniIdentity> identity);

    const std::shared_ptr<SecureStore> m_store;
    const OnboardingHooks m_hooks;
    std::shared_ptr<QuickStartRun> m_quickStart;
    const LifeToken m_life;
};

} // namespace velkani
