// The appearance family built over the state: the shell's stored values,
// the user's settings and the loaded chats it re-sorts (appearance_hooks.h).

#include "app/state/app_state.h"
#include "app/state/appearance/appearance_family.h"

namespace velkani {

AppearanceFamily& AppState::appearance() const
{
    if (!m_appearance) {
        auto* state = const_cast<AppState*>(this);
        m_appearance = std::make_unique<AppearanceFamily>(AppearanceHooks {
            .store = m_store,
            .shell = [state]() -> StoredSettings& { return state->m_values; },
            .settings = [state]() -> UserSettings& { return state->m_settings; },
            .conversations = [state]() -> std::optional<QList<Conversation>>& { return state->m_conversations; },
            .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
            .messages = [state]() -> MessagesFamily& { return state->messages(); },
            .notify = [state] { state->notifyListeners(); },
        });
    }
    return *m_appearance;
}

} // namespace velkani
