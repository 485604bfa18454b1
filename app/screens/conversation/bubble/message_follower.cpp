/*
 * Stores the two ids that pick a message; a changed id is announced and then triggers the
 * subclass's rebuild, which can look the message up afresh through find.
 */
#include "app/screens/conversation/bubble/message_follower.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"

namespace velkani {

void MessageFollower::setContactId(const QString& id)
{
    if (m_contactId == id)
        return;
    m_contactId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void MessageFollower::setMessageId(const QString& id)
{
    if (m_messageId == id)
        return;
    m_messageId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

MessageFollower::Found MessageFollower::find()
{
    Found found;
    found.state = AppScope::maybeOf(this, &MessageFollower::rebuild);
    // Each lookup needs the one before, so a non-null message implies a non-null conversation and
    // state.
    found.conversation = found.state ? found.state->loadedConversation(m_contactId) : nullptr;
    found.message = found.conversation ? found.state->loadedMessage(m_contactId, m_messageId) : nullptr;
    return found;
}

} // namespace velkani
