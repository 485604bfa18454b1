// Conversation settings and housekeeping: the facade over chat_housekeeping.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

namespace velkani {

QCoro::Task<> AppState::deleteConversation(Conversation conversation)
{
    // The conversation is taken by value and moved on, because the task can outlast the caller's
    // own object. The calls here that finish at once take references instead.
    return actions().housekeeping.deleteConversation(std::move(conversation));
}

void AppState::clearChat(const Conversation& conversation)
{
    actions().housekeeping.clearChat(conversation);
}

void AppState::openDataFor(const Contact& contact)
{
    actions().housekeeping.openDataFor(contact);
}

void AppState::clearDataScope()
{
    actions().housekeeping.clearDataScope();
}

const std::optional<QString>& AppState::dataScope() const
{
    // Read from the state's own field and returned by reference, so a caller that needs the value
    // to stay the same must copy it before the scope is opened or cleared again.
    return m_dataScope;
}

bool AppState::takeNavToData()
{
    return actions().housekeeping.takeNavToData();
}

QCoro::Task<QStringList> AppState::chatLabels(Conversation conversation)
{
    return actions().housekeeping.chatLabels(std::move(conversation));
}

} // namespace velkani
