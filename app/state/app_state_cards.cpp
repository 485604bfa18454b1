// The loaded conversations and messages the state looks up.
#include "app/state/app_state.h"

#include <algorithm>

namespace velkani {

// A linear search by contact id. Null means either that no list is loaded or that no entry
// matches. The pointer leads into the list itself, so adding or removing conversations can leave
// it dangling.
const Conversation* AppState::loadedConversation(const QString& contactId) const
{
    if (!m_conversations)
        return nullptr;
    const auto it = std::find_if(m_conversations->cbegin(), m_conversations->cend(),
        [&](const Conversation& c) { return c.contact().id() == contactId; });
    return it == m_conversations->cend() ? nullptr : &*it;
}

Conversation* AppState::loadedConversation(const QString& contactId)
{
    // Without as_const the call would pick this same overload again and recurse without end.
    return const_cast<Conversation*>(std::as_const(*this).loadedConversation(contactId));
}

Message* AppState::loadedMessage(const QString& contactId, const QString& messageId)
{
    Conversation* chat = loadedConversation(contactId);
    if (!chat)
        return nullptr;
    // Bound by reference so that the returned pointer reaches the list messages() exposes, not a
    // local copy that would die on return.
    QList<Message>& messages = chat->messages();
    const auto it
        = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.id() == messageId; });
    return it == messages.end() ? nullptr : &*it;
}

} // namespace velkani
