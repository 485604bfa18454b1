#include "app/screens/conversation/conversation_controller.h"

#include "app/models/conversation.h"
#include "app/screens/conversation/display_row_model.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

namespace velkani {

ConversationController::ConversationController(QObject* parent) : QObject(parent), m_rows(new DisplayRowModel(this))
{
}

ConversationController::~ConversationController() = default;

void ConversationController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT contactIdChanged();
    rebuild();
}

void ConversationController::setReplyTo(const QString& messageId)
{
    m_replyTo = messageId;
    Q_EMIT paramsChanged();
}

void ConversationController::setJumpTo(const QString& messageId)
{
    m_jumpTo = messageId;
    Q_EMIT paramsChanged();
}

AppState* ConversationController::state() const
{
    return AppScope::maybeOf(const_cast<ConversationController*>(this), &ConversationController::rebuild);
}

const Conversation* ConversationController::conversation() const
{
    AppState* s = state();
    return s ? s->loadedConversation(m_contactId) : nullptr;
}

bool ConversationController::known() const
{
    return conversation() != nullptr;
}
bool ConversationController::isGroup() const
{
    return m_contactId.startsWith(u"g:");
}
bool ConversationController::isFocus() const
{
    return m_contactId.startsWith(u"f:");
}
bool ConversationController::isSelf() const
{
    return m_contactId == u"saved-self";
}

QString ConversationController::peerAccountId() const
{
    const Conversation* c = conversation();
    return c ? c->contact().accountId().value_or(QString()) : QString();
}

QString ConversationController::displayName() const
{
    const Conversation* c = conversation();
    return c ? state()->contactDisplay(*c) : QString();
}

bool ConversationController::peerBlocked() const
{
    return false;
}
bool ConversationController::composerShown() const
{
    return true;
}
QString ConversationController::readOnlyNote() const
{
    return {};
}

void ConversationController::armReply(const QString& messageId)
{
    m_replyToId = messageId;
    Q_EMIT replyChanged();
}

void ConversationController::clearReply()
{
    m_replyToId.clear();
    Q_EMIT replyChanged();
}

std::optional<ReplyRef> ConversationController::takeReply()
{
    clearReply();
    return std::nullopt;
}

void ConversationController::setHighlightId(const QString& messageId)
{
    m_highlightId = messageId;
    Q_EMIT highlightChanged();
}

void ConversationController::jumpToMessage(const QString& reference)
{
    Q_EMIT jumpRequested(reference);
}
void ConversationController::jumpToMessageId(const QString& messageId)
{
    Q_EMIT jumpToIdRequested(messageId);
}
void ConversationController::scrollToBottom()
{
    Q_EMIT scrollToBottomRequested();
}

void ConversationController::toggleRow(const QString& messageId)
{
    if (!m_picked.remove(messageId))
        m_picked.insert(messageId);
    Q_EMIT selectionChanged();
}

void ConversationController::clearPicks()
{
    m_picked.clear();
    Q_EMIT selectionChanged();
}

void ConversationController::openMessageMenu(QObject*, const QString&)
{
}
void ConversationController::doubleTapMessage(const QString&)
{
}
void ConversationController::snack(const QString&)
{
}

void ConversationController::rebuild()
{
    if (const Conversation* c = conversation())
        m_rows->setMessages(c->messages(), c->typing());
    Q_EMIT changed();
}

} // namespace velkani
