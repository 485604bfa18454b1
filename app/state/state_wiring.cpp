/*
 * Fills process-wide callback slots with lambdas that hold a guarded pointer to one state, so a
 * callback that comes after that state is destroyed finds null and returns. Each take method
 * overwrites what an earlier state put in the same slot, so the last one to take it receives the
 * events. Port messages pass through deliver, which tells ring actions from message actions by
 * their JSON type. The quit path uses only the owner pointer, which the constructor sets.
 */
#include "app/state/state_wiring.h"

#include "app/data/message_store.h"
#include "app/desktop/push_service.h"
#include "app/diag/event_log.h"
#include "app/net/relay/pow_solver.h"
#include "app/platform/share_in.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The state whose store the tray closes.
QPointer<AppState>& slotOwner()
{
    // QPointer turns null by itself when the state is destroyed, and beforeQuit relies on that to
    // tell whether there is still a store to close.
    static QPointer<AppState> owner;
    return owner;
}

QString textMember(const Json& map, const char* name)
{
    // A member that is absent or not text reads as a null string, so a malformed map still reaches
    // the handler instead of throwing here.
    const auto it = map.find(name);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

StateWiring::StateWiring(AppState& state) : m_state(&state)
{
    slotOwner() = &state;
}

StateWiring::~StateWiring() = default;

void StateWiring::takeProofOfWorkLog()
{
    PowSolver::setLogHook([state = m_state](const QString& action, const Json& data) {
        if (state)
            state->_log(u"pow"_s, action, data);
    });
}

void StateWiring::takeNotificationHooks()
{
    PushHooks& hooks = PushService::hooks();
    hooks.onCallAction = [state = m_state](const QString& action) {
        if (state)
            state->_ringActionFor(std::nullopt, action);
    };
    hooks.onMessageAction
        = [state = m_state](const QString& action, const QString& payload, const std::optional<QString>& input) {
              if (state)
                  state->_handleMessageAction(action, payload, input);
          };
    hooks.onWakeTap = [state = m_state](WakeKind kind) {
        if (state)
            state->_onWakeTap(kind);
    };
    hooks.onMissedTap = [state = m_state](const std::optional<QString>& peer) {
        if (state)
            state->chats()._onMissedTap(peer);
    };
    hooks.onSecurityTap = [state = m_state] {
        if (state)
            state->chats()._onSecurityTap();
    };
    hooks.onPingTap = [state = m_state](const QString& pingId) {
        if (state)
            state->chats()._onPingTap(pingId);
    };
    hooks.onError = [state = m_state](const QString& context, const QString& error) {
        // The library's text is scrubbed and cut like any error text.
        if (state)
            EventLog::instance().logError(u"notif_fail", error, Json { { "ctx", context } });
    };
    // The notification that launched the app comes from the same service,
    // once the hooks are there for what it asks.
    auto launching = m_state->chats()._consumeNotificationLaunch();
    Q_UNUSED(launching);
}

void StateWiring::takeCallActionsPort()
{
    m_port = std::make_unique<ReceivePort>([state = m_state](const Json& message) {
        if (state)
            deliver(*state, message);
    });
    const QString name = kCallActionsPortName.toString();
    PortRegistry& ports = PortRegistry::instance();
    // The name is cleared before it is registered, so that it leads to this state's port and not
    // to an earlier one. The registry gets a plain pointer; m_port keeps the ownership.
    ports.removePort(name);
    ports.registerPort(name, m_port.get());
}

void StateWiring::takeShareInHook()
{
    ShareIn::onChanged = [state = m_state] {
        if (state)
            state->pollShareIn();
    };
}

void StateWiring::deliver(AppState& state, const Json& message)
{
    if (message.is_string()) {
        // A bare text carries nothing but the action, so the first argument stays empty.
        state._ringActionFor(std::nullopt, QString::fromStdString(message.get<std::string>()));
        return;
    }
    if (!message.is_object())
        return;
    // Unlike action and payload, a missing input stays nullopt, which keeps "no input came" apart
    // from an empty text.
    std::optional<QString> input;
    if (const auto it = message.find("input"); it != message.end() && it->is_string())
        input = QString::fromStdString(it->get<std::string>());
    state._handleMessageAction(textMember(message, "action"), textMember(message, "payload"), input);
}

QCoro::Task<> StateWiring::beforeQuit()
{
    QPointer<AppState> owner = slotOwner();
    // With no live state there is no store to close, and quitting goes straight on.
    if (!owner)
        co_return;
    co_await owner->messageStore().close();
}

} // namespace velkani
