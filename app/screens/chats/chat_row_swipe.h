#pragma once

// What a chat row's swipe may do and the questions it asks: to the right
// it archives, unarchives or unblocks, to the left it deletes; the official
// account can never be deleted by swiping.

#include "app/kit/sheets/kit_routes.h"
#include "app/state/prefs/display_prefs.h"

#include <QString>

namespace velkani {

struct ChatRowSwipe {
    // Start to end (to the right) and end to start (to the left).
    bool toEnd = false;
    bool toStart = false;
    // The start-to-end action: "Unblock", "Unarchive" or "Archive" (English),
    // with its kit icon.
    QString endLabel;
    QString endIcon;

    static ChatRowSwipe of(ChatSwipe settings, bool official, bool archived, bool blocked);

    bool operator==(const ChatRowSwipe&) const = default;
};

// The question before the start-to-end action on the chat `display`.
ConfirmArgs chatSwipeQuestion(const ChatRowSwipe& swipe, const QString& display, bool archived, bool blocked);
// The question before a chat is deleted, shared with the chat's actions.
ConfirmArgs chatDeleteQuestion(const QString& display);

} // namespace velkani
