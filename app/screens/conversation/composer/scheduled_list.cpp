/*
 * Builds the rows from the state on each read and passes the chat's change signal on as its own,
 * so views know when to read again.
 */
#include "app/screens/conversation/composer/scheduled_list.h"

#include "app/kit/labels/time_labels.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/send/send_family.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

ScheduledList::ScheduledList(ConversationController* chat, QObject* parent) : QObject(parent), m_chat(chat)
{
    if (chat)
        connect(chat, &ConversationController::changed, this, &ScheduledList::changed);
}

// Gives no rows once the chat is gone or has no state.
QVariantList ScheduledList::rows() const
{
    AppState* s = m_chat ? m_chat->state() : nullptr;
    if (!s)
        return {};
    QVariantList out;
    for (const ScheduledSend& entry : s->send().scheduledFor(m_chat->contactId()))
        out.append(QVariantMap {
            { u"id"_s, entry.id }, { u"text"_s, listedText(entry.text) }, { u"when"_s, formatTime(entry.at) } });
    return out;
}

// Counts UTF-16 units: 60 are kept whole, while 61 become the first 60 plus the ellipsis.
QString ScheduledList::listedText(const QString& text)
{
    return text.size() <= kListedChars ? text : text.left(kListedChars) + u"…"_s;
}

void ScheduledList::cancel(const QString& id)
{
    cancelEntry(id);
}

// Takes the id by value because the coroutine can outlive the caller's string. The list may be
// destroyed while the cancel is awaited, hence the weak pointer checked before the signal.
QCoro::Task<> ScheduledList::cancelEntry(QString id)
{
    const QPointer<ScheduledList> self = this;
    AppState* s = m_chat ? m_chat->state() : nullptr;
    if (!s)
        co_return;
    auto cancelling = s->send().cancelScheduled(id);
    co_await std::move(cancelling);
    // The state notifies as it saves; the rows are read again regardless.
    if (self)
        Q_EMIT changed();
}

} // namespace velkani
