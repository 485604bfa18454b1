/*
 * Reads and edits one message's labels through the app state. An edit starts from the labels the
 * message holds now, works out the whole new list and hands it to store; it leaves the cached
 * lists alone. Those are refilled by rebuild, which runs on construction and on a change of either
 * id, and which hands itself to AppScope as the callback.
 */
#include "app/kit/labels/label_sheet.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/messages/messages_family.h"

namespace velkani {

LabelSheetController::LabelSheetController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void LabelSheetController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    rebuild();
}

void LabelSheetController::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    rebuild();
}

bool LabelSheetController::add(const QString& typed)
{
    const QString label = MessagesFamily::normalizeLabel(typed);
    if (label.isEmpty())
        return false;
    const QStringList now = current();
    if (!now.contains(label))
        store(now + QStringList { label });
    return true;
}

void LabelSheetController::toggle(const QString& label)
{
    QStringList next = current();
    // removeOne tells whether the label was there: toggling b on [a, b] stores [a], and toggling
    // it again stores [a, b].
    if (!next.removeOne(label))
        next.append(label);
    store(std::move(next));
}

// The labels come by value because the callers drop the task, so the coroutine may outlast their
// call. Members are read only before the co_await; keep it so, since the controller may be gone
// when it resumes.
QCoro::Task<> LabelSheetController::store(QStringList labels)
{
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    const Message* message = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    if (!conversation || !message)
        co_return;
    // The state notifies after storing, which redraws the sheet; a refusal
    // changes nothing to redraw.
    auto storing = state->messages().setMessageLabels(*conversation, *message, std::move(labels));
    co_await std::move(storing);
}

QStringList LabelSheetController::current() const
{
    // The loaded message takes a change at once, before it is stored and
    // the sheet redraws, so quick taps build on each other.
    AppState* state = AppScope::instance().state();
    const Message* message = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    return message ? message->labels() : QStringList();
}

void LabelSheetController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &LabelSheetController::rebuild);
    const Message* message = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    m_vocabulary = state ? state->messages().labelVocabSorted() : QStringList();
    m_labels = message ? message->labels() : QStringList();
    Q_EMIT changed();
}

} // namespace velkani
