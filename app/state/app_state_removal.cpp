// Deleting, undoing, editing and unsending: the facade over
// pending_delete.h and message_removal.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"
#include "app/state/pending_delete.h"

namespace velkani {

// The first delete creates the PendingDelete, and later ones reuse it, so one object sees each
// delete made here and commitPendingDelete() reaches that same object.
void AppState::deleteForMe(const Conversation& conversation, const Message& message)
{
    if (!m_pendingDelete)
        m_pendingDelete = std::make_unique<PendingDelete>(*this);
    m_pendingDelete->deleteForMe(conversation, message);
}

void AppState::commitPendingDelete()
{
    // Without the object no delete has gone through deleteForMe(), so there is nothing to commit
    // and none is built just to find that out.
    if (m_pendingDelete)
        m_pendingDelete->commit();
}

bool AppState::undoDeleteForMe()
{
    return false;
}

QSet<QString> AppState::pendingDeleteIds() const
{
    return {};
}

// The task completes without suspending, and its void result tells the caller only that it ended.
QCoro::Task<> AppState::unsend(Conversation conversation, Message message)
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    co_return;
}

QCoro::Task<> AppState::deleteForThem(Conversation conversation, Message message)
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    co_return;
}

QCoro::Task<> AppState::editMessage(Conversation conversation, Message message, QString newText)
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    Q_UNUSED(newText);
    co_return;
}

std::optional<QString> AppState::keepsOriginalNote(const Conversation& conversation, const Message& message) const
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    return std::nullopt;
}

QList<Message> AppState::_albumSiblings(const Conversation& conversation, const Message& message) const
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    return {};
}

} // namespace velkani
