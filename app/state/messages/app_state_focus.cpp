// Focus collections: the facade over focus_collections.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<std::optional<Conversation>> AppState::createFocus(QString name)
{
    return actions().focus.create(std::move(name));
}

// Returns copies in the order of the loaded list, and an empty list while no conversations are
// loaded.
QList<Conversation> AppState::focusConversations() const
{
    QList<Conversation> found;
    if (m_conversations) {
        for (const Conversation& c : *m_conversations) {
            if (c.contact().isFocus())
                found.append(c);
        }
    }
    return found;
}

// Gives a pointer into the loaded state, unlike the copies above.
Conversation* AppState::focusConvoFor(const QString& contactId)
{
    return loadedConversation(contactId);
}

QCoro::Task<bool> AppState::addToFocus(
    Message message, QString focusId, std::optional<QString> sourceAccount, QString sourceChat, QString sourceLabel)
{
    // The account, chat and label the message came from travel together as one value, in the order
    // FiledFrom declares them.
    return actions().focus.add(std::move(message), std::move(focusId),
        FiledFrom { std::move(sourceAccount), std::move(sourceChat), std::move(sourceLabel) });
}

QCoro::Task<> AppState::hydrateFocus(Conversation focus)
{
    return actions().focus.refs().hydrate(std::move(focus));
}

QCoro::Task<> AppState::_hydrateAllFocus()
{
    return actions().focus.refs().hydrateAll();
}

void AppState::_focusSourceChanged(const QString& sourceChat, const Message& source)
{
    actions().focus.refs().sourceChanged(sourceChat, source);
}

void AppState::_focusSourceGone(const QString& sourceChat, const std::optional<Message>& source)
{
    actions().focus.refs().sourceGone(sourceChat, source);
}

// The prefix keeps a local id apart from a wire id with the same text: a message with id m7 and no
// wire id gives local:m7. The key changes once the message has a wire id.
QString AppState::focusRefKey(const Message& message)
{
    return message.wireId() ? *message.wireId() : u"local:"_s + message.id();
}

} // namespace velkani
