/*
 * Turns the controller's signals into two cached values and announces them only when one of them
 * differs.
 */
#include "app/screens/conversation/composer/reply_preview_facts.h"

#include "app/screens/conversation/composer/reply_snippet.h"
#include "app/screens/conversation/conversation_controller.h"

namespace velkani {

ReplyPreviewFacts::ReplyPreviewFacts(QObject* parent) : QObject(parent)
{
}

void ReplyPreviewFacts::setController(ConversationController* controller)
{
    if (m_controller == controller)
        return;
    // Without this the previous controller would go on triggering rebuilds here.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller) {
        connect(controller, &ConversationController::replyChanged, this, &ReplyPreviewFacts::rebuild);
        connect(controller, &ConversationController::changed, this, &ReplyPreviewFacts::rebuild);
    }
    Q_EMIT controllerChanged();
    // Also needed for a null controller: it clears the snippet of the old chat.
    rebuild();
}

void ReplyPreviewFacts::rebuild()
{
    const std::optional<Message> message = m_controller ? m_controller->armedReply() : std::nullopt;
    const bool shown = message.has_value();
    QString snippet = message ? replyQuoteSnippet(*message) : QString();
    // Both values are compared: moving the reply from one message to another keeps shown true and
    // changes only the snippet. Equal values return early, so unrelated state notifications do not
    // reach the bindings.
    if (shown == m_shown && snippet == m_snippet)
        return;
    m_shown = shown;
    m_snippet = std::move(snippet);
    Q_EMIT changed();
}

} // namespace velkani
