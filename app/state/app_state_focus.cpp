// Focus collections: the facade over focus_collections.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<std::optional<Conversation>> AppState::createFocus(QString name)
{
    Q_UNUSED(name);
    co_return std::nullopt;
}

// Builds a new list, in loaded order, of the conversations whose contact id starts with "f:":
// "f:12" is taken, "12" is not. With no conversations loaded the result is empty.
QList<Conversation> AppState::focusConversations() const
{
    QList<Conversation> found;
    if (m_conversations) {
        for (const Conversation& c : *m_conversations) {
            if (c.contact().id().startsWith(u"f:"_s))
                found.append(c);
        }
    }
    return found;
}

// The "f:" prefix is not checked here, so any loaded contact id finds its conversation; an id that
// is not loaded gives null.
Conversation* AppState::focusConvoFor(const QString& contactId)
{
    return loadedConversation(contactId);
}

QCoro::Task<bool> AppState::addToFocus(
    Message message, QString focusId, std::optional<QString> sourceAccount, QString sourceChat, QString sourceLabel)
{
    Q_UNUSED(message);
    Q_UNUSED(focusId);
    Q_UNUSED(sourceAccount);
    Q_UNUSED(sourceChat);
    Q_UNUSED(sourceLabel);
    co_return false;
}

QCoro::Task<> AppState::hydrateFocus(Conversation focus)
{
    Q_UNUSED(focus);
    co_return;
}

QCoro::Task<> AppState::_hydrateAllFocus()
{
    co_return;
}

void AppState::_focusSourceChanged(const QString& sourceChat, const Message& source)
{
    Q_UNUSED(sourceChat);
    Q_UNUSED(source);
}

void AppState::_focusSourceGone(const QString& sourceChat, const std::optional<Message>& source)
{
    Q_UNUSED(sourceChat);
    Q_UNUSED(source);
}

// The wire id is the key when there is one. Otherwise the local id is used behind "local:", so id
// "42" without a wire id gives "local:42". The key of a message thus changes once it gains a wire
// id, and keys stored earlier no longer match it.
QString AppState::focusRefKey(const Message& message)
{
    return message.wireId() ? *message.wireId() : u"local:"_s + message.id();
}

} // namespace velkani
