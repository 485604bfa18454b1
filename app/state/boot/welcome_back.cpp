/*
 * Carries out the choice between restoring the stored account and deleting it.
 * `recoverOnThisDevice` goes on to `bringBack` only after the biometric check, and
 * `startFreshInstead` takes the other way. The raw `state` pointer is used across waits, so it
 * must outlive the task.
 */
#include "app/state/boot/welcome_back.h"

#include "app/l10n/lang.h"
#include "app/platform/phone_services.h"
#include "app/state/account/account_family.h"
#include "app/state/app_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<std::optional<QString>> WelcomeBack::recoverOnThisDevice(AppState* state)
{
    if (!BiometricAuth::authenticate(tx(u"Bring Velkani back on this "_s) + tx(u"device"_s), true))
        co_return tx(u"Face ID / fingerprint did not match."_s);
    auto bringing = bringBack(state);
    co_return co_await std::move(bringing);
}

QCoro::Task<std::optional<QString>> WelcomeBack::bringBack(AppState* state)
{
    // No seed vault on this host: the phrase is the one stored here.
    const QString phrase = state->phraseWords().join(u' ');
    if (phrase.trimmed().isEmpty())
        co_return tx(u"Nothing was found to bring back on this "_s) + tx(u"device"_s) + u"."_s;
    auto restoring = state->account().restoreFromPhrase(phrase);
    const std::optional<QString> result = co_await std::move(restoring);
    // Any other result is an error sentence: it is returned before onboarding completes, so the
    // gate stays up.
    if (result && *result != PhraseRestore::kPinResetPending)
        co_return result;
    auto allowing = state->account().allowBioRecovery();
    co_await std::move(allowing);
    auto completing = state->account().completeOnboarding();
    co_await std::move(completing);
    state->_log(u"lifecycle"_s, u"reinstall_recovered"_s, Json { { "vault", false } });
    state->update([](AppStateValues& v) {
        v.welcomeBackGate = false;
        v.locked = false;
    });
    co_return std::nullopt;
}

QCoro::Task<> WelcomeBack::startFreshInstead(AppState* state)
{
    // The gate is lowered before the deletion starts, so it is already down while that runs.
    state->update([](AppStateValues& v) { v.welcomeBackGate = false; });
    // No seed vault on this host: the gate stood for the identity stored here.
    auto deleting = state->deleteIdentity();
    co_await std::move(deleting);
}

} // namespace velkani
