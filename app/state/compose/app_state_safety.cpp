// The safety family built over the state: what it reads and asks of the
// other families (safety_hooks.h).

#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/safety/safety_family.h"
#include "app/state/send/send_family.h"

namespace velkani {

// Builds the safety family on the first call and returns that same object afterwards. The hooks
// hold a pointer to the state and read it when called, so a changed account id or blur setting is
// seen without a rebuild. The chats family speaks of warnings as shown and the hooks speak of them
// as muted, so warningsMutedIn negates the answer and muteWarningsIn passes false.
SafetyFamily& AppState::safety() const
{
    if (!m_safety) {
        // The accessor is const, yet hooks such as block and notify act on a state they may
        // change, so they need a non-const pointer.
        auto* state = const_cast<AppState*>(this);
        m_safety = std::make_unique<SafetyFamily>(SafetyHooks {
            .accountId = [state] { return state->m_values.accountId; },
            .decoySession = [state] { return state->m_values.duressActive; },
            .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
            .blurOn = [state] { return state->m_settings.safety.blur; },
            .warningsMutedIn = [state](const QString& chatId) { return !state->chats().safetyWarnsIn(chatId); },
            .muteWarningsIn
            = [state](QString chatId) { return state->chats().setSafetyWarnIn(std::move(chatId), false); },
            .block = [state](const QString& accountId) { state->contacts().setBlocked(accountId, true); },
            .protectedByPeer
            = [state](const Conversation& conversation) { return state->contacts().shouldSecure(conversation); },
            .sendControl = [state](Conversation to,
                               Json control) { return state->send()._sendControl(std::move(to), std::move(control)); },
            .notify = [state] { state->notifyListeners(); },
        });
    }
    return *m_safety;
}

} // namespace velkani
