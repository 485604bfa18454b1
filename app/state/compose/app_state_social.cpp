// The public-Echo family built over the state: the identity, the relay's
// base URL, its proof of work and the settings store (public_echo_hooks.h).

#include "app/desktop/push_service.h"
#include "app/net/relay/pow_solver.h"
#include "app/net/relay/velkani_http.h"
#include "app/state/app_state.h"
#include "app/state/contacts/app_activity.h"
#include "app/state/social/public_echo_family.h"

namespace velkani {

// Builds the public-echo family on the first call and returns that same object afterwards. The
// identity, relay URL and notification policy are read from the state at each call, so the proof
// of work is fetched from the relay set at that moment. Foreground state and notifications come
// from process-wide services and need nothing of the state.
PublicEchoFamily& AppState::publicEchoes() const
{
    if (!m_publicEchoes) {
        auto* state = const_cast<AppState*>(this);
        m_publicEchoes = std::make_unique<PublicEchoFamily>(PublicEchoHooks {
            .identity
            = [state]() -> const VelkaniIdentity* { return state->m_identity ? &*state->m_identity : nullptr; },
            .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
            .settings = m_store,
            .pow = [state] { return PowSolver::fetchAndSolve(QUrl(state->m_relayBaseUrl), VelkaniHttp::client()); },
            .notifyPolicy = [state] { return state->settings().notify.policy; },
            .inForeground = [] { return AppActivity::instance().inForeground(); },
            .showNotification =
                [](const QString& text, int id, const QString& payload, const QString& title,
                    const QStringList& lines) {
                    MessageExtras extras;
                    extras.lines = lines;
                    // The hook returns nothing, so the outcome of showing the notification is not
                    // passed on; only the lines need wrapping in MessageExtras, the other
                    // arguments go through as they are.
                    auto showing = PushService::showNewMessage(text, id, payload, title, std::move(extras));
                    Q_UNUSED(showing);
                },
            .notify = [state] { state->notifyListeners(); },
        });
    }
    return *m_publicEchoes;
}

} // namespace velkani
