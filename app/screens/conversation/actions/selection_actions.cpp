/*
 * Sorts picked rows into what an action can take and two counts of what it leaves out. A pick
 * function tests the kind of a message first and the sender's permission second, so a message
 * failing both counts as unfit. Forwarding and copying look at the first member of a row, sharing
 * at all of them. The counts then go to skipNote, which words them for the user; the report check
 * stands apart and reads just the conversation.
 */
#include "app/screens/conversation/actions/selection_actions.h"

#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/wire/message_payload.h"

#include <QFileInfo>

namespace velkani {

namespace {

QString verbOf(SkipKind kind)
{
    switch (kind) {
    case SkipKind::forwarded:
        return QStringLiteral("forwarded");
    case SkipKind::copied:
        return QStringLiteral("copied");
    case SkipKind::shared:
        break;
    }
    return QStringLiteral("shared");
}

// Kinds not listed are refused, so a new kind of media cannot be forwarded until it is added here.
bool forwardKind(MediaKind kind)
{
    switch (kind) {
    case MediaKind::none:
    case MediaKind::image:
    case MediaKind::video:
    case MediaKind::file:
    case MediaKind::sticker:
    case MediaKind::voice:
        return true;
    default:
        return false;
    }
}

} // namespace

QString skipNote(SkipKind kind, int denied, int unfit)
{
    // Without this an action that left nothing out would say "0 skipped".
    if (denied + unfit == 0)
        return {};
    const QString verb = verbOf(kind);
    QStringList parts;
    if (unfit == 1)
        parts << tx(QStringLiteral("1 is view-once, deleted or a kind that cannot be ") + verb);
    else if (unfit > 0)
        parts << tx(
            QString::number(unfit) + QStringLiteral(" are view-once, deleted or a kind that cannot be ") + verb);
    if (denied > 0)
        parts << tx(QString::number(denied) + QStringLiteral(" the sender did not allow to be ") + verb);
    // The total comes first, then the reasons that apply. With two denied and none unfit for
    // copying it reads "2 skipped — 2 the sender did not allow to be copied."
    return tx(QString::number(denied + unfit) + QStringLiteral(" skipped")) + QStringLiteral(" — ")
        + parts.join(QStringLiteral("; ")) + u'.';
}

bool copyKindOf(const Message& message)
{
    if (message.deleted() || message.viewOnce() || message.text().trimmed().isEmpty())
        return false;
    const MediaKind kind = message.mediaKind();
    return kind == MediaKind::none || kind == MediaKind::image || kind == MediaKind::video || kind == MediaKind::file;
}

bool shareMediaOf(const Message& message)
{
    // The path is tested before it is dereferenced, and the disk is asked on each call, so a file
    // removed since then no longer counts.
    if (message.deleted() || message.viewOnce() || !message.mediaPath() || !QFileInfo::exists(*message.mediaPath()))
        return false;
    const MediaKind kind = message.mediaKind();
    return kind == MediaKind::image || kind == MediaKind::video || kind == MediaKind::voice || kind == MediaKind::file;
}

SelectionPick forwardPick(const QList<QList<Message>>& rows)
{
    SelectionPick pick;
    for (const QList<Message>& row : rows) {
        if (row.isEmpty())
            continue;
        // One message speaks for the row, so an album adds one to a single count or one message to
        // the pick.
        const Message& m = row.first();
        if (m.deleted() || m.viewOnce() || !forwardKind(m.mediaKind()))
            ++pick.unfit;
        else if (m.perms() & kDenyForward)
            ++pick.denied;
        else
            pick.messages.append(m);
    }
    return pick;
}

SelectionPick copyPick(const QList<QList<Message>>& rows)
{
    SelectionPick pick;
    for (const QList<Message>& row : rows) {
        if (row.isEmpty())
            continue;
        const Message& m = row.first();
        // A caption passes as text here, so a photo with words under it can be copied and one
        // without is unfit.
        if (!copyKindOf(m))
            ++pick.unfit;
        else if (m.perms() & kDenyCopy)
            ++pick.denied;
        else
            pick.texts.append(m.text());
    }
    return pick;
}

SelectionPick sharePick(AppState& state, const QList<QList<Message>>& rows)
{
    SelectionPick pick;
    for (const QList<Message>& row : rows) {
        for (const Message& m : row) {
            const bool media = shareMediaOf(m);
            if (media) {
                if (state.media()._denied(m, kDenySave))
                    ++pick.denied;
                else
                    pick.messages.append(m);
            }
            // The text is judged apart from the media. A photo that may not be saved adds one to
            // denied, yet its copyable caption still goes into texts. With shareable media a
            // refused caption adds no further count; without it, a text the sender denied counts
            // as denied and the rest as unfit.
            const bool copyable = copyKindOf(m);
            if (copyable && !(m.perms() & kDenyCopy))
                pick.texts.append(m.text());
            else if (!media)
                ++(copyable ? pick.denied : pick.unfit);
        }
    }
    return pick;
}

bool selectionReportShown(const Conversation& conversation)
{
    const Contact& contact = conversation.contact();
    if (contact.id().startsWith(u"f:"))
        return false;
    // The order guards the pointer: group() is tested before echo() is read. A group without that
    // data still offers the report.
    return !contact.isGroup() || !conversation.group() || !conversation.group()->echo();
}

} // namespace velkani
