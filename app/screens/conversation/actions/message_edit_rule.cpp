/*
 * Decides whether a message can be edited from its own flags, its media kind and the type of its
 * chat.
 */
#include "app/screens/conversation/actions/message_edit_rule.h"

#include "app/models/conversation.h"

namespace velkani {

bool canEditMessage(const Message& message, const Conversation& conversation)
{
    return message.mine() && !message.deleted() && !message.viewOnce() && !message.system()
        && message.mediaKind() == MediaKind::none && !conversation.contact().isFocus();
}

} // namespace velkani
