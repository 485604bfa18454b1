// The public-Echo family built over the state: the identity, the relay's
// base URL and the settings store (public_echo_hooks.h).

#include "app/state/app_state.h"
#include "app/state/social/public_echo_family.h"

namespace velkani {

PublicEchoFamily& AppState::publicEchoes() const
{
    if (!m_publicEchoes) {
        auto* state = const_cast<AppState*>(this);
        m_publicEchoes = std::make_unique<PublicEchoFamily>(PublicEchoHooks {
            .identity
            = [state]() -> const VelkaniIdentity* { return state->m_identity ? &*state->m_identity : nullptr; },
            .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
            .settings = m_store,
            .notify = [state] { state->notifyListeners(); },
        });
    }
    return *m_publicEchoes;
}

} // namespace velkani
