/*
 * Decides from a chat's state which swipes its row offers and builds the confirmation texts. The
 * question reuses the label and icon of the swipe value, so both must be made from the same
 * archived and blocked flags.
 */
#include "app/screens/chats/chat_row_swipe.h"

#include "app/l10n/lang.h"

namespace velkani {

ChatRowSwipe ChatRowSwipe::of(ChatSwipe settings, bool official, bool archived, bool blocked)
{
    ChatRowSwipe swipe;
    swipe.toEnd = settings.archive;
    swipe.toStart = settings.remove && !official;
    // Blocked wins over archived: a chat that is both gets "Unblock". The archive setting alone
    // still decides whether this swipe is on.
    if (blocked) {
        swipe.endLabel = QStringLiteral("Unblock");
        swipe.endIcon = QStringLiteral("lock_open");
    } else if (archived) {
        swipe.endLabel = QStringLiteral("Unarchive");
        swipe.endIcon = QStringLiteral("unarchive");
    } else {
        swipe.endLabel = QStringLiteral("Archive");
        swipe.endIcon = QStringLiteral("archive");
    }
    return swipe;
}

ConfirmArgs chatSwipeQuestion(const ChatRowSwipe& swipe, const QString& display, bool archived, bool blocked)
{
    QString body;
    // Same order as in of(), so the body fits the label when a chat is both blocked and archived.
    if (blocked)
        body = QStringLiteral("Their messages and calls reach you again. Nothing tells them you changed it.");
    else if (archived)
        body = QStringLiteral("The chat returns to your main list.");
    else
        body = QStringLiteral(
            "The chat moves to Archived, below your main list. Nothing is deleted and new messages still arrive.");
    // The lead is translated on its own: the name after it is the user's.
    const QString title = tx(swipe.endLabel + u' ') + display + u'?';
    return ConfirmArgs { title, body, swipe.endLabel, swipe.endIcon };
}

ConfirmArgs chatDeleteQuestion(const QString& display)
{
    // The name is filled in after translation, so the lookup key stays the same for every chat.
    const QString body = tx(QStringLiteral("This removes your local history with {0} on this device. "
                                           "It can’t be undone. Your keys and the :Handle stay intact."))
                             .replace(QStringLiteral("{0}"), display);
    ConfirmArgs args { QStringLiteral("Delete chat"), body, QStringLiteral("Delete"), QStringLiteral("delete") };
    args.danger = true;
    return args;
}

} // namespace velkani
