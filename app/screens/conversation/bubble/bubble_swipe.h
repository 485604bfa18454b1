#pragma once

// The bubble's horizontal swipes. Dragging the row from left to right
// replies; from right to left runs the action: delete for me on a deleted
// message or someone else's, edit on an own editable one, else nothing.
// The directions are physical, the same in both layout directions.

#include <QString>

namespace velkani {

class Conversation;
class Message;

enum class BubbleSwipeAction { edit, deleteForMe, none };

struct BubbleSwipe {
    BubbleSwipeAction action = BubbleSwipeAction::none;
    // The left-to-right (reply) and right-to-left (action) drags allowed.
    bool toReply = false;
    bool toAction = false;

    static BubbleSwipe of(const Message& message, const Conversation& conversation);

    // "edit", "deleteForMe" or "none", as QML reads the action.
    QString actionName() const;
};

} // namespace velkani
