// What the conversation screen asks of the state about the chat it shows.
#include "app/state/app_state.h"

#include "app/state/contacts/open_chat_presence.h"

namespace velkani {

// Screens out a missing or empty account id before presence is refreshed or announced, so such
// calls do nothing. The helper is made afresh for each call and keeps nothing between them.
void AppState::refreshPresence(const std::optional<QString>& accountId)
{
    if (accountId && !accountId->isEmpty())
        OpenChatPresence(*this).refresh(*accountId);
}

void AppState::announcePresence(const std::optional<QString>& accountId, bool online)
{
    if (accountId && !accountId->isEmpty())
        OpenChatPresence(*this).announce(*accountId, online);
}

bool AppState::isProtectedByPeer(const std::optional<QString>& accountId) const
{
    return accountId && collections().protectedByPeer.contains(*accountId);
}

// A conversation whose contact has no account id is never secured, since protection is looked up
// by account.
bool AppState::shouldSecure(const Conversation& conversation) const
{
    return isProtectedByPeer(conversation.contact().accountId());
}

} // namespace velkani
