// The support family built over the state: what it reads of the account and
// the connection (support_hooks.h).

#include "app/state/app_state.h"
#include "app/state/support/support_family.h"

namespace velkani {

SupportFamily& AppState::support() const
{
    if (!m_support) {
        auto* state = const_cast<AppState*>(this);
        m_support = std::make_unique<SupportFamily>(SupportHooks {
            .accountId = [state] { return state->m_values.accountId; },
            .channelLive = [state] { return state->m_channelLive; },
            .decoySession = [state] { return state->m_values.duressActive; },
            .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
            .settings = m_store,
            .notify = [state] { state->notifyListeners(); },
        });
    }
    return *m_support;
}

} // namespace velkani
