#include "app/state/boot/welcome_back.h"

#include "app/l10n/lang.h"
#include "app/platform/phone_services.h"
#include "app/state/app_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<std::optional<QString>> WelcomeBack::recoverOnThisDevice(AppState* state)
{
    Q_UNUSED(state);
    if (!BiometricAuth::authenticate(tx(u"Bring Velkani back on this "_s) + tx(u"device"_s), true))
        co_return tx(u"Face ID / fingerprint did not match."_s);
    // The restore after a passed check is not built: no host of this app
    // passes it.
    co_return tx(u"Nothing was found to bring back on this "_s) + tx(u"device"_s) + u"."_s;
}

QCoro::Task<> WelcomeBack::startFreshInstead(AppState* state)
{
    state->update([](AppStateValues& v) { v.welcomeBackGate = false; });
    // No seed vault on this host: the gate stood for the identity stored here.
    auto deleting = state->deleteIdentity();
    co_await std::move(deleting);
}

} // namespace velkani
