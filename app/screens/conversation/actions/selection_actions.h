#pragma once

// What the actions of the selection bar keep of the picked rows and the one
// sentence that names what they left out. A row stands for its message, an
// album row for all its members (in album order); rows come oldest first.

#include "app/models/message.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velkani {

class AppState;
class Conversation;

enum class SkipKind { forwarded, copied, shared };

// "3 skipped — 2 are view-once, deleted or a kind that cannot be copied; 1
// the sender did not allow to be copied."; empty when nothing was skipped.
QString skipNote(SkipKind kind, int denied, int unfit);

// Not deleted, not view-once, text not blank, and a text, photo, video or
// file.
bool copyKindOf(const Message& message);
// Not deleted, not view-once, a photo, video, voice note or file whose media
// file is on this device.
bool shareMediaOf(const Message& message);

struct SelectionPick {
    QList<Message> messages;
    QStringList texts;
    int denied = 0;
    int unfit = 0;
};

// The first member of every row that may be forwarded.
SelectionPick forwardPick(const QList<QList<Message>>& rows);
// The texts of the first members that may be copied, as written.
SelectionPick copyPick(const QList<QList<Message>>& rows);
// The media of every member whose sender allowed saving, and the texts that
// may be copied; the caption of shared media is not counted when it cannot
// go along.
SelectionPick sharePick(AppState& state, const QList<QList<Message>>& rows);

// "Report" is offered outside Focus collections and groups linked to an Echo.
bool selectionReportShown(const Conversation& conversation);

} // namespace velkani
