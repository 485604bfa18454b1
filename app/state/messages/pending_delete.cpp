#include "app/state/messages/pending_delete.h"

#include "app/data/message_store.h"
#include "app/state/common/state_log.h"
#include "app/state/messages/message_removal.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

PendingDelete::PendingDelete(const MessageSources& sources, FocusRefs& focus) : m_sources(sources), m_focus(focus)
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
    const QString chatId = conversation.contact().id();
    // Read before anything leaves the list: the walk looks the album up there.
    const QList<Message> members = MessageRemoval::albumSiblings(m_sources, conversation, message);
    Conversation* chat = m_sources.conversation(chatId);
    for (const Message& member : members)
        m_albumMembers.append({ chatId, chat ? takeOut(chat->messages(), member.id()) : -1, member });
    const qsizetype index = chat ? takeOut(chat->messages(), message.id()) : -1;
    m_pending = Held { chatId, index, message };
    m_timer = Clock::instance().schedule(kUndoWindow, [this] {
        // The call that runs now stays alive until the next one fires.
        m_fired = std::move(m_timer);
        commit();
    });
    logState(u"msg", u"delete_me_pending");
    m_sources.notify();
}

void PendingDelete::endWindow()
{
    m_pending.reset();
    m_timer.reset();
}

void PendingDelete::dispose(const Held& held)
{
    m_sources.deleteOwnFile(held.message);
    // Not awaited: the store's worker finishes the delete on its own.
    auto deleting = m_sources.messageStore().deleteMessage(held.chatId, held.message.id());
    Q_UNUSED(deleting);
    m_focus.sourceGone(held.chatId, held.message);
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
    logState(u"msg", u"delete_me_committed");
}

bool PendingDelete::undo()
{
    if (!m_pending)
        return false;
    const Held held = std::move(*m_pending);
    endWindow();
    const QList<Held> members = std::exchange(m_albumMembers, {});
    if (Conversation* chat = m_sources.conversation(held.chatId)) {
        // A message that was not among the loaded ones (an older one, known
        // from the media index) goes back to the store only, as it stood.
        QList<Message>& list = chat->messages();
        if (held.index >= 0)
            list.insert(std::min(held.index, list.size()), held.message);
        // Members go where the current order puts them, not at their old
        // indexes, which the main message's return may have shifted.
        for (const Held& member : members) {
            if (member.chatId == held.chatId)
                m_sources.placeMessage(*chat, member.message);
        }
    }
    logState(u"msg", u"delete_me_undone");
    m_sources.notify();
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
