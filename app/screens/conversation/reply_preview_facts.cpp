/*
 * Keeps the quote shown above the composer in step with the controller's chosen reply: each
 * controller signal reruns rebuild, which looks the message up and notifies only when the result
 * differs.
 */
#include "app/screens/conversation/reply_preview_facts.h"

#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/reply_snippet.h"
#include "app/state/app_state.h"

namespace velkani {

ReplyPreviewFacts::ReplyPreviewFacts(QObject* parent) : QObject(parent)
{
}

void ReplyPreviewFacts::setController(ConversationController* controller)
{
    if (m_controller == controller)
        return;
    // Without this the old controller's signals would keep triggering rebuilds.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller) {
        connect(controller, &ConversationController::replyChanged, this, &ReplyPreviewFacts::rebuild);
        connect(controller, &ConversationController::changed, this, &ReplyPreviewFacts::rebuild);
    }
    Q_EMIT controllerChanged();
    rebuild();
}

void ReplyPreviewFacts::rebuild()
{
    AppState* state = m_controller ? m_controller->state() : nullptr;
    const QString id = m_controller ? m_controller->replyToId() : QString();
    // No controller, no state, an empty id or a message that is not loaded all end as null, which
    // hides the preview and empties the snippet.
    const Message* message = state && !id.isEmpty() ? state->loadedMessage(m_controller->contactId(), id) : nullptr;
    const bool shown = message != nullptr;
    QString snippet = message ? replyQuoteSnippet(*message) : QString();
    if (shown == m_shown && snippet == m_snippet)
        return;
    m_shown = shown;
    m_snippet = std::move(snippet);
    Q_EMIT changed();
}

} // namespace velkani
