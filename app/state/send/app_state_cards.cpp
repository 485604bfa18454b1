// The official assistant behind the state's facade, and the loaded
// conversations and messages the state looks up.
#include "app/state/app_state.h"

#include <algorithm>

namespace velkani {

// Null means either that the conversations are not loaded yet or that none has this id. The
// pointer leads into the list itself, so do not keep it across a change to the list.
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
    // as_const selects the const overload; without it this method would call itself without end.
    return const_cast<Conversation*>(std::as_const(*this).loadedConversation(contactId));
}

Message* AppState::loadedMessage(const QString& contactId, const QString& messageId)
{
    Conversation* chat = loadedConversation(contactId);
    if (!chat)
        return nullptr;
    // Taken by reference, so the caller's edits reach the loaded chat. The non-const begin() below
    // also detaches a QList that shares its data, which keeps those edits out of other copies.
    QList<Message>& messages = chat->messages();
    const auto it
        = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.id() == messageId; });
    return it == messages.end() ? nullptr : &*it;
}

OfficialAssistant& AppState::officialAssistant()
{
    // Built on the first request and kept, so the calls below share one assistant.
    if (!m_assistant)
        m_assistant = std::make_unique<OfficialAssistant>(*this);
    return *m_assistant;
}

void AppState::_assistantReply(const Conversation& conversation, const QString& text)
{
    officialAssistant().reply(conversation, text);
}

QCoro::Task<> AppState::_finishAssistant(Conversation conversation, AssistantAnswer answer)
{
    // Hands back the assistant's own task instead of awaiting it, so no second coroutine is
    // involved.
    return officialAssistant().finish(std::move(conversation), std::move(answer));
}

QCoro::Task<> AppState::_postAssistantBubble(
    Conversation conversation, AssistantAnswer answer, std::optional<LinkPreview> card)
{
    return officialAssistant().post(std::move(conversation), std::move(answer), std::move(card));
}

QCoro::Task<std::optional<LinkPreview>> AppState::_assistantCard(QString answerText)
{
    return officialAssistant().card(std::move(answerText));
}

} // namespace velkani
