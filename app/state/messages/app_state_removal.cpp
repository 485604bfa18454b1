// Deleting, undoing, editing and unsending: the facade over
// pending_delete.h and message_removal.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"
#include "app/state/messages/pending_delete.h"

namespace velkani {

void AppState::deleteForMe(const Conversation& conversation, const Message& message)
{
    // The pending-delete object is made by the first deletion. The methods below treat its absence
    // as nothing pending and do not create it.
    if (!m_pendingDelete)
        m_pendingDelete = std::make_unique<PendingDelete>(*this);
    m_pendingDelete->deleteForMe(conversation, message);
}

void AppState::commitPendingDelete()
{
    if (m_pendingDelete)
        m_pendingDelete->commit();
}

bool AppState::undoDeleteForMe()
{
    // The null test comes first, so the answer is false when nothing was ever deleted; otherwise
    // it is whatever the undo reports.
    return m_pendingDelete && m_pendingDelete->undo();
}

QSet<QString> AppState::pendingDeleteIds() const
{
    // Returns a set by value, empty before the first deletion.
    return m_pendingDelete ? m_pendingDelete->ids() : QSet<QString>();
}

QCoro::Task<> AppState::unsend(Conversation conversation, Message message)
{
    return actions().removal.unsend(std::move(conversation), std::move(message));
}

QCoro::Task<> AppState::deleteForThem(Conversation conversation, Message message)
{
    return actions().removal.deleteForThem(std::move(conversation), std::move(message));
}

QCoro::Task<> AppState::editMessage(Conversation conversation, Message message, QString newText)
{
    return actions().removal.editMessage(std::move(conversation), std::move(message), std::move(newText));
}

std::optional<QString> AppState::keepsOriginalNote(const Conversation& conversation, const Message& message) const
{
    // Called as a static function with this state passed in, so this const method needs no access
    // to the action families. The album lookup below works the same way.
    return MessageRemoval::keepsOriginalNote(*this, conversation, message);
}

QList<Message> AppState::_albumSiblings(const Conversation& conversation, const Message& message) const
{
    return MessageRemoval::albumSiblings(*this, conversation, message);
}

} // namespace velkani
