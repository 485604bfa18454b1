/*
 * Hands one message or a selection to the share sheet, as text or as temporary files.
 * canShareMessage is the gate for shareMessage, which then tries a text, a drawn picture for an
 * expression, and last a copy of the media, fetched first if it is not on disk. shareTextsAndMedia
 * makes one request of several messages and checks no permissions itself. Copies handed to the
 * sheet must stay until the wait for it ends.
 */
#include "app/screens/conversation/actions/message_share.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/platform/share_sheet.h"
#include "app/screens/conversation/bodies/card_texts.h"
#include "app/state/app_state.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "app/util/json.h"
#include "app/util/json_parse.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace velkani {

namespace {

// A JSON value as its text: texts as they are, integers plainly, reals in
// their shortest form.
QString jsonText(const Json& value)
{
    // Taken out with get, since dump would put quotes around it.
    if (value.is_string())
        return qstr(value.get<std::string>());
    if (value.is_number_float())
        return decimalText(value.get<double>());
    return qstr(value.dump());
}

// Anything but an object becomes a null value, on which contains answers false, so callers need
// only test for their keys.
Json objectOf(const QString& text)
{
    const Json parsed = parseJson(text);
    return parsed.is_object() ? parsed : Json();
}

std::optional<QString> locationText(const QString& text)
{
    const auto place = placeOf(text);
    if (!place)
        return std::nullopt;
    return mapSearchLink(place->first, place->second);
}

// With "am" 250 and "note" " lunch " this gives "Payment request · ₹250 · lunch". A note that is
// missing, blank or not a string is left off.
std::optional<QString> payText(const QString& text)
{
    const Json map = objectOf(text);
    // Also guards map["am"] below: reading a missing key of a const object with [] is undefined.
    if (!map.contains("am"))
        return std::nullopt;
    const auto note = map.find("note");
    const QString noted = note != map.end() && note->is_string() ? qstr(note->get<std::string>()).trimmed() : QString();
    QString out = QStringLiteral("Payment request · ₹") + jsonText(map["am"]);
    if (!noted.isEmpty())
        out += QStringLiteral(" · ") + noted;
    return out;
}

// A "q" of "Lunch?" with "o" holding "Soup" and "Rice" gives three lines: "Lunch?", "• Soup", "•
// Rice". A missing or null "o" leaves the question alone; any other value that is not an array
// gives no text.
std::optional<QString> pollText(const QString& text)
{
    const Json map = objectOf(text);
    if (!map.contains("q") || !map["q"].is_string())
        return std::nullopt;
    const Json options = map.value("o", Json());
    if (!options.is_null() && !options.is_array())
        return std::nullopt;
    QStringList lines { qstr(map["q"].get<std::string>()) };
    for (const Json& option : options.is_array() ? options : Json::array())
        lines << QStringLiteral("• ") + jsonText(option);
    return lines.join(u'\n');
}

void snack(const QPointer<QQuickItem>& context, const QString& sentence)
{
    if (context)
        NoticeSlot::instance()->show(context, tx(sentence));
}

ShareFile plainFile(const QString& path)
{
    return { path, QMimeDatabase().mimeTypeForFile(path).name(), false };
}

} // namespace

std::optional<QString> shareTextOf(const Message& message)
{
    const QString& text = message.text();
    switch (message.mediaKind()) {
    case MediaKind::none:
        // Trimming serves only the blank test; the text goes out with its own spaces.
        return text.trimmed().isEmpty() ? std::nullopt : std::optional(text);
    case MediaKind::location:
        return locationText(text);
    case MediaKind::pay:
        return payText(text);
    case MediaKind::poll:
        return pollText(text);
    case MediaKind::contact: {
        const std::optional<ContactCard> card = decodeContactCard(text);
        if (!card || card->label.trimmed().isEmpty())
            return std::nullopt;
        return card->label.trimmed() + QStringLiteral(" on Velkani");
    }
    default:
        return std::nullopt;
    }
}

// Files are judged by isSavable and texts by canCopy. The kinds under default also need a text to
// share, so a payment without "am" is refused.
bool canShareMessage(AppState& state, const Message& message)
{
    if (message.viewOnce() || message.deleted() || message.system())
        return false;
    switch (message.mediaKind()) {
    case MediaKind::none:
        return !message.text().trimmed().isEmpty() && MessagesFamily::canCopy(message);
    case MediaKind::image:
    case MediaKind::file:
    case MediaKind::voice:
    case MediaKind::video:
    case MediaKind::sticker:
    case MediaKind::expression:
        return state.media().isSavable(message);
    default:
        return shareTextOf(message) && MessagesFamily::canCopy(message);
    }
}

QCoro::Task<> shareMessage(QPointer<QQuickItem> context, AppState* stateRef, Conversation conversation, Message message)
{
    QPointer<AppState> state(stateRef);
    if (!state)
        co_return;
    if (!canShareMessage(*state, message)) {
        snack(context,
            message.viewOnce() ? QStringLiteral("A view-once message cannot be shared.")
                               : QStringLiteral("The person who sent this did not allow sharing it."));
        co_return;
    }
    // The kinds that travel as files have no text here, so they pass on to the steps below.
    if (const std::optional<QString> text = shareTextOf(message)) {
        auto sharing = shareThroughSheet(context, { *text, {}, {} });
        co_await std::move(sharing);
        co_return;
    }
    if (message.mediaKind() == MediaKind::expression) {
        auto drawing = state->media().reactionPngCopy(message);
        const std::optional<QString> png = co_await std::move(drawing);
        if (!state)
            co_return;
        if (!png) {
            snack(
                context, QStringLiteral("This reaction's pack is not on this device, so it cannot be drawn to share."));
            co_return;
        }
        auto sharingPng = shareThroughSheet(context, { {}, {}, { plainFile(*png) } });
        co_await std::move(sharingPng);
        // Called through the class, so the copy is removed even if the app state went away while
        // the sheet was open.
        MediaFamily::disposeTmpCopy(*png);
        co_return;
    }
    // The path may be set while its file is gone, so both are tested before fetching.
    if (!message.mediaPath() || !QFileInfo::exists(*message.mediaPath())) {
        auto fetching = state->media().ensureMediaLocal(conversation, message);
        const std::optional<QString> local = co_await std::move(fetching);
        if (!state)
            co_return;
        // The copy step below is then given a message that names the fetched file. A failed fetch
        // is not reported here: the copy is still tried, and its failure shows the notice.
        if (local)
            message.setMediaPath(local);
    }
    auto copying = state->media().mediaTmpPlain(message);
    const std::optional<QString> path = co_await std::move(copying);
    if (!state)
        co_return;
    if (!path) {
        snack(context, QStringLiteral("This is not on this device yet. Try again in a moment."));
        co_return;
    }
    auto sharing = shareThroughSheet(context, { {}, {}, { plainFile(*path) } });
    co_await std::move(sharing);
    if (state)
        state->media().disposeTmpCopy(*path);
}

QCoro::Task<> shareTextsAndMedia(
    QPointer<QQuickItem> context, AppState* stateRef, QStringList texts, QList<Message> media)
{
    QPointer<AppState> state(stateRef);
    QStringList copies;
    const auto disposeAll = [&] {
        if (state)
            for (const QString& copy : copies)
                state->media().disposeTmpCopy(copy);
    };
    // The list is a by-value parameter kept in the coroutine, so `m` stays valid across the
    // co_await. A message that yields no copy is left out and the rest go on.
    for (const Message& m : media) {
        if (!state)
            co_return;
        auto copying = state->media().mediaTmpPlain(m);
        const std::optional<QString> path = co_await std::move(copying);
        if (path)
            copies << *path;
    }
    // With no item left to open the sheet from, the copies made so far are removed at once.
    if (!state || !context) {
        disposeAll();
        co_return;
    }
    ShareRequest request { texts.join(QStringLiteral("\n\n")), {}, {} };
    for (const QString& copy : copies)
        request.files.append(plainFile(copy));
    auto sharing = shareThroughSheet(context, std::move(request));
    co_await std::move(sharing);
    // Must follow the wait, because the request names these files by path.
    disposeAll();
}

} // namespace velkani
