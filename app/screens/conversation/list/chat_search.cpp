/*
 * Loads one chat's labels and searches its messages, by typed text or by one chosen label. Both
 * jobs are coroutines that reach the app state through the screen of the hits object, so neither
 * can start before setHits has received one. After each wait they touch members only when the
 * controller still exists and close has not been called. Non-empty results go to that same hits
 * object, and an empty result becomes a note.
 */
#include "app/screens/conversation/list/chat_search.h"

#include "app/diag/event_log.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/messages/messages_family.h"

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace velkani {

ChatSearchController::ChatSearchController(QObject* parent) : QObject(parent)
{
}

void ChatSearchController::setHits(ChatHits* hits)
{
    if (hits == m_hits)
        return;
    m_hits = hits;
    Q_EMIT hitsChanged();
    // Setting null loads nothing and leaves the labels already fetched in place.
    if (m_hits)
        loadLabels();
}

QCoro::Task<> ChatSearchController::loadLabels()
{
    QPointer<ChatSearchController> self(this);
    AppState* state = m_hits->screen().state();
    const Conversation* shown = m_hits->screen().conversation();
    if (!state || !shown)
        co_return;
    try {
        auto loading = state->chats().chatLabels(*shown);
        QStringList labels = co_await std::move(loading);
        if (!self || self->m_closed)
            co_return;
        self->m_labels = std::move(labels);
        Q_EMIT self->changed();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"chat_search"_s, error);
    }
}

void ChatSearchController::setLabelsMode(bool on)
{
    m_labelsMode = on;
    m_note.clear();
    Q_EMIT changed();
}

void ChatSearchController::setLabel(const QString& label)
{
    m_label = label;
    m_note.clear();
    Q_EMIT changed();
}

void ChatSearchController::clearNote()
{
    // The check spares the bindings a changed signal on each keystroke while no note is shown.
    if (!m_note.isEmpty())
        setNote({});
}

void ChatSearchController::setNote(const QString& note)
{
    m_note = note;
    Q_EMIT changed();
}

void ChatSearchController::close()
{
    m_closed = true;
}

void ChatSearchController::run(const QString& text)
{
    search(text);
}

QCoro::Task<> ChatSearchController::search(QString text)
{
    if (m_busy || !m_hits)
        co_return;
    // Text is trimmed, so "  tea " looks for "tea" and a field of blanks counts as empty.
    const QString query = m_labelsMode ? QString() : text.trimmed();
    const bool ready = m_labelsMode ? !m_label.isEmpty() : !query.isEmpty();
    if (!ready) {
        setNote(m_labelsMode ? u"Choose a label first."_s : u"Type what to look for first."_s);
        co_return;
    }
    AppState* state = m_hits->screen().state();
    const Conversation* shown = m_hits->screen().conversation();
    if (!state || !shown)
        co_return;
    // A copy in the coroutine's frame, so the search does not depend on the screen's pointer
    // staying valid across the wait.
    const Conversation conversation = *shown;
    const std::optional<QString> label = m_labelsMode ? std::optional<QString>(m_label) : std::nullopt;
    // Set before the wait, so a second run returns at the first check until this one ends.
    m_busy = true;
    m_note.clear();
    Q_EMIT changed();
    QPointer<ChatSearchController> self(this);
    QList<Message> results;
    try {
        auto searching = state->messages().searchChat(conversation, query, label);
        results = co_await std::move(searching);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"chat_search"_s, error);
    }
    if (!self || self->m_closed)
        co_return;
    self->m_busy = false;
    if (results.isEmpty()) {
        self->setNote(self->m_labelsMode ? u"No messages with this label here."_s : u"No matches in this chat."_s);
        co_return;
    }
    Q_EMIT self->changed();
    Q_EMIT self->found();
    if (self->m_hits)
        self->m_hits->showHits(std::move(results));
}

} // namespace velkani
