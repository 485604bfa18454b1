/*
 * Turns Focus conversations into list rows, a plain-text transcript, an export name and the set of
 * messages that may be forwarded. The functions keep no state: each reads the conversation it is
 * given and returns a new value. The row filter looks at the display label first and searches
 * messages only when the label does not match. Transcript and forwarding walk the messages in
 * their stored order, so their output keeps it.
 */
#include "app/screens/focus/focus_texts.h"

#include "app/l10n/lang.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"

#include <QDateTime>

#include <algorithm>

namespace velkani {

namespace {

// Stricter than the transcript, which skips deleted messages but writes system ones, so the count
// can be lower than the number of transcript lines.
bool counted(const Message& message)
{
    return !message.deleted() && !message.system();
}

// Expects `q` already in lower case, as only the haystack is lowered here. The spaces keep fields
// from running together: the text "cat" with the media name "nap.jpg" does not match "catnap".
bool mentions(const Message& message, const QString& q)
{
    const QString haystack = message.text() + u' ' + message.mediaName().value_or(QString()) + u' '
        + message.filedFromLabel().value_or(QString());
    return haystack.toLower().contains(q);
}

// Falls back from the trimmed text to the media name and then to the preview, so a photo without a
// caption still gets a meaningful line.
QString contentOf(const Message& message)
{
    const QString text = message.text().trimmed();
    if (!text.isEmpty())
        return text;
    if (message.mediaName() && !message.mediaName()->isEmpty())
        return *message.mediaName();
    return message.preview();
}

} // namespace

int focusMessageCount(const Conversation& conversation)
{
    return int(std::ranges::count_if(conversation.messages(), counted));
}

QList<FocusListRow> focusListRows(const AppState& state, const QString& query)
{
    const QString q = query.trimmed().toLower();
    QList<FocusListRow> rows;
    for (const Conversation& focus : state.messages().focusConversations()) {
        const QString label = state.contacts().contactDisplay(focus);
        FocusListRow row { focus.contact().id(), label, focus.contact().initials(), {}, false,
            focusMessageCount(focus) };
        // An empty query keeps every collection. A label match also ends the matter here, so `hit`
        // stays false even if a message mentions the query too.
        if (q.isEmpty() || label.toLower().contains(q)) {
            const QList<Message>& messages = focus.messages();
            row.subtitle = messages.isEmpty() ? tx(QStringLiteral("No messages yet")) : messages.last().preview();
            rows.append(row);
            continue;
        }
        for (const Message& message : focus.messages()) {
            if (!message.deleted() && mentions(message, q)) {
                row.subtitle = message.preview();
                row.hit = true;
                rows.append(row);
                // Stopping at the first mention gives a collection one row at most; one without a
                // mention gets none.
                break;
            }
        }
    }
    return rows;
}

QString focusTranscript(const AppState& state, const Conversation& conversation)
{
    QString out = state.contacts().contactDisplay(conversation) + QStringLiteral("\n\n");
    for (const Message& message : conversation.messages()) {
        if (message.deleted())
            continue;
        // The message time is in milliseconds since the epoch and is written out in the device's
        // local time.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(message.t());
        const QString from = message.filedFromLabel().value_or(QString());
        // A message without a filed-from label is attributed to the user.
        out += u'[' + at.toString(QStringLiteral("dd/MM/yyyy hh:mm")) + QStringLiteral("] ")
            + (from.isEmpty() ? tx(QStringLiteral("You")) : from) + QStringLiteral(": ") + contentOf(message) + u'\n';
    }
    return out;
}

QString focusExportName(const Conversation& conversation)
{
    // Uses the nickname rather than the display label: "Recipes" gives "Recipes.txt", an empty
    // nickname "Focus.txt".
    const QString name = conversation.contact().nickname();
    return (name.isEmpty() ? QStringLiteral("Focus") : name) + QStringLiteral(".txt");
}

QList<Message> focusForwardable(const AppState& state, const Conversation& conversation)
{
    QList<Message> kept;
    for (const Message& message : conversation.messages()) {
        if (!message.deleted() && state.messages().canForward(message))
            kept.append(message);
    }
    return kept;
}

std::optional<QString> focusStayBehindNote(int n)
{
    if (n <= 0)
        return std::nullopt;
    if (n == 1)
        return tx(QStringLiteral("One item stays behind — the person who sent it did not allow forwarding."));
    // The translated part begins with a space because the number is put in front of it, as in "3
    // items stay behind".
    return QString::number(n)
        + tx(QStringLiteral(" items stay behind — the people who sent them did not allow forwarding."));
}

} // namespace velkani
