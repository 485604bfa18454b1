#pragma once

// What the Focus list shows and makes of a collection: the filtered rows,
// the count of its items, the transcript it shares and exports, and what of
// it may be forwarded. Deleted messages never count, match, go or show.

#include "app/models/conversation.h"

#include <QList>
#include <QString>

#include <optional>

namespace velkani {

class AppState;

struct FocusListRow {
    QString contactId;
    QString title;
    QString initials;
    // The hit's preview, else the last message's, else "No messages yet".
    QString subtitle;
    // Kept through a message rather than by its name.
    bool hit = false;
    int count = 0;
};

// The loaded messages that are neither deleted nor system messages.
int focusMessageCount(const Conversation& conversation);
// The collections in the state's order that the query (trimmed and
// lower-cased here) keeps: by the display label, else by the first message
// whose text, media name and filed-from label mention it.
QList<FocusListRow> focusListRows(const AppState& state, const QString& query);
// "[dd/MM/yyyy hh:mm] <from>: <content>" per message under the label.
QString focusTranscript(const AppState& state, const Conversation& conversation);
// The file an export writes: the collection's name, or "Focus", and ".txt".
QString focusExportName(const Conversation& conversation);
// The messages that may go, in order: not deleted, forwarding allowed.
QList<Message> focusForwardable(const AppState& state, const Conversation& conversation);
// The note for `n` items held back by their senders; none for none.
std::optional<QString> focusStayBehindNote(int n);

} // namespace velkani
