#include "app/state/messages/pending_delete.h"

#include "app/data/message_store.h"
#include "app/state/app_state.h"
#include "app/state/inbound/stored_control_effects.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

PendingDelete::PendingDelete(AppState& state) : m_state(&state)
{
}

qsizetype PendingDelete::takeOut(QList<Message>& list, const QString& messageId)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id() == messageId) {
            list.removeAt(i);
            return i;
        }
    }
    return -1;
}

void PendingDelete::deleteForMe(Conversation conversation, Message message)
{
    commit();
    AppState& s = *m_state;
    const QString chatId = conversation.contact().id();
    // Read before anything leaves the list: the walk looks the album up there.
    const QList<Message> members = s._albumSiblings(conversation, message);
    Conversation* chat = s.loadedConversation(chatId);
    for (const Message& member : members)
        m_albumMembers.append({ chatId, chat ? takeOut(chat->messages(), member.id()) : -1, member });
    const qsizetype index = chat ? takeOut(chat->messages(), message.id()) : -1;
    m_pending = Held { chatId, index, message };
    m_timer = Clock::instance().schedule(kUndoWindow, [this] {
        // The call that runs now stays alive until the next one fires.
        m_fired = std::move(m_timer);
        commit();
    });
    s._log(u"msg"_s, u"delete_me_pending"_s);
    s.notifyListeners();
}

void PendingDelete::endWindow()
{
    m_pending.reset();
    m_timer.reset();
}

void PendingDelete::dispose(const Held& held)
{
    AppState& s = *m_state;
    StoredControlEffects::deleteOwnFile(held.message);
    // Not awaited: the store's worker finishes the delete on its own.
    auto deleting = s.messageStore().deleteMessage(held.chatId, held.message.id());
    Q_UNUSED(deleting);
    s._focusSourceGone(held.chatId, held.message);
}

void PendingDelete::commit()
{
    if (!m_pending)
        return;
    const Held held = std::move(*m_pending);
    endWindow();
    const QList<Held> members = std::exchange(m_albumMembers, {});
    dispose(held);
    for (const Held& member : members)
        dispose(member);
    m_state->_log(u"msg"_s, u"delete_me_committed"_s);
}

bool PendingDelete::undo()
{
    if (!m_pending)
        return false;
    const Held held = std::move(*m_pending);
    endWindow();
    const QList<Held> members = std::exchange(m_albumMembers, {});
    AppState& s = *m_state;
    if (Conversation* chat = s.loadedConversation(held.chatId)) {
        // A message that was not among the loaded ones (an older one, known
        // from the media index) goes back to the store only, as it stood.
        QList<Message>& list = chat->messages();
        if (held.index >= 0)
            list.insert(std::min(held.index, list.size()), held.message);
        // Members go where the current order puts them, not at their old
        // indexes, which the main message's return may have shifted.
        for (const Held& member : members) {
            if (member.chatId == held.chatId)
                s.placement().placeMessage(*chat, member.message);
        }
    }
    s._log(u"msg"_s, u"delete_me_undone"_s);
    s.notifyListeners();
    return true;
}

QSet<QString> PendingDelete::ids() const
{
    QSet<QString> out;
    if (!m_pending)
        return out;
    out.insert(m_pending->message.id());
    for (const Held& member : m_albumMembers)
        out.insert(member.message.id());
    return out;
}

} // namespace velkani
