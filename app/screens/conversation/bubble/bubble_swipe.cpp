/*
 * Decides a row's swipes from the message's flags and the edit rule, then spells the action as a
 * string.
 */
#include "app/screens/conversation/bubble/bubble_swipe.h"

#include "app/models/conversation.h"
#include "app/screens/conversation/actions/message_edit_rule.h"

namespace velkani {

BubbleSwipe BubbleSwipe::of(const Message& message, const Conversation& conversation)
{
    BubbleSwipe swipe;
    // Tested first, so the edit rule is asked only about own, undeleted messages; an own message
    // it refuses keeps the default none, which turns toAction off.
    if (message.deleted() || !message.mine())
        swipe.action = BubbleSwipeAction::deleteForMe;
    else if (canEditMessage(message, conversation))
        swipe.action = BubbleSwipeAction::edit;
    swipe.toAction = swipe.action != BubbleSwipeAction::none;
    swipe.toReply = !message.deleted();
    return swipe;
}

QString BubbleSwipe::actionName() const
{
    switch (action) {
    case BubbleSwipeAction::edit:
        return QStringLiteral("edit");
    case BubbleSwipeAction::deleteForMe:
        return QStringLiteral("deleteForMe");
    case BubbleSwipeAction::none:
        break;
    }
    return QStringLiteral("none");
}

} // namespace velkani
