/*
 * Takes a message out of the loaded conversation at once, but holds its row in the store until
 * commit() runs. Both the timer and the start of the next delete end in commit(), which empties
 * m_pending first, so each held message is deleted once.
 */
#include "app/state/pending_delete.h"

#include "app/data/message_store.h"
#include "app/state/app_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

PendingDelete::PendingDelete(AppState& state) : m_state(&state)
{
}

void PendingDelete::deleteForMe(const Conversation& conversation, const Message& message)
{
    // m_pending has room for one message: without this commit the earlier one would be overwritten
    // and its row would stay.
    commit();
    AppState& s = *m_state;
    const QString chatId = conversation.contact().id();
    qsizetype index = -1;
    if (Conversation* chat = s.loadedConversation(chatId)) {
        QList<Message>& messages = chat->messages();
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (messages[i].id() == message.id()) {
                index = i;
                break;
            }
        }
        if (index >= 0)
            messages.removeAt(index);
        else
            index = messages.size();
    }
    m_pending = Held { chatId, index, message };
    m_timer = Clock::instance().schedule(kUndoWindow, [this] {
        // The call that runs now stays alive until the next one fires.
        m_fired = std::move(m_timer);
        commit();
    });
    s._log(u"msg"_s, u"delete_me_pending"_s);
    s.notifyListeners();
}

void PendingDelete::commit()
{
    if (!m_pending)
        return;
    const Held held = std::move(*m_pending);
    m_pending.reset();
    // Already empty when the timer called, because the callback moved itself to m_fired; otherwise
    // this drops the waiting call.
    m_timer.reset();
    auto deleting = m_state->messageStore().deleteMessage(held.chatId, held.message.id());
    Q_UNUSED(deleting);
    m_state->_log(u"msg"_s, u"delete_me_committed"_s);
}

} // namespace velkani
