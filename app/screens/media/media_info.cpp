/*
 * Turns one media message into labelled rows of text, shows them on a sheet, and lets the same
 * text leave by forwarding, the share panel or the clipboard. The free functions build rows, text
 * and permissions from a message and the app state; the controller looks the message up anew on
 * every read, so its getters keep no built rows. Only the measured dimensions are stored, and they
 * are appended after the message's rows. Opening the sheet makes a small QML holder that carries
 * the ids and the caller's copy. Measuring and sharing run as coroutines, so the controller or the
 * page may be gone when they resume.
 */
#include "app/screens/media/media_info.h"

#include "app/kit/labels/time_labels.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/platform/share_sheet.h"
#include "app/screens/conversation/bubble/byte_size_text.h"
#include "app/screens/media/forward_picker.h"
#include "app/screens/media/media_pager.h"
#include "app/screens/media/media_viewer.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/peers/peers_family.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The information text on the share panel with, when `withMedia`, a plain
// copy of the media that the panel deletes once done.
QCoro::Task<> shareInfoOutside(QQuickItem* context, AppState* state, Message message, bool withMedia, QString text)
{
    // The page can be destroyed while the plain copy is being made; the guarded pointer then
    // yields null instead of a dangling address.
    const QPointer<QQuickItem> from = context;
    ShareRequest request { std::move(text), QString(), {} };
    if (withMedia) {
        auto copying = state->media().mediaTmpPlain(message, true);
        const std::optional<QString> made = co_await std::move(copying);
        // Both the copy and the disarming step can yield nothing. The request then has no file and
        // the text is still shared alone.
        const std::optional<QString> path = made ? disarmOutsideCopy(*made) : std::nullopt;
        if (path)
            request.files.append(ShareFile { *path, mediaMimeFor(message), true });
    }
    auto sharing = shareThroughSheet(from.data(), std::move(request));
    co_await std::move(sharing);
}

QString capitalised(QString text)
{
    // Indexing the first character of an empty string is out of bounds, so empty text is returned
    // as it came.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString statusLabel(MessageStatus status)
{
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added later. A value outside the list ends at the empty string below.
    switch (status) {
    case MessageStatus::sending:
        return tx(u"Sending"_s);
    case MessageStatus::sent:
        return tx(u"Sent"_s);
    case MessageStatus::delivered:
        return tx(u"Delivered"_s);
    case MessageStatus::read:
        return tx(u"Read"_s);
    }
    return {};
}

QString storedLabel(AppState& state, const Message& message)
{
    // The reasons for a missing file are tried from the most final to the least: gone for good,
    // held back on mobile data, then simply not fetched yet.
    if (!mediaFileHere(message)) {
        if (message.mediaGone())
            return tx(u"Unavailable — it could not be downloaded"_s);
        if (state.media().mediaHeldOnData(message))
            return tx(u"Not downloaded — waiting for Wi-Fi"_s);
        return tx(u"Not downloaded yet"_s);
    }
    // This is the size of the file on disk, while the Size row uses the size stated in the
    // message, so the two may differ. QFileInfo gives 0 for a file that vanished after the check
    // above, and the label then leaves the size out.
    const qint64 length = std::max<qint64>(0, QFileInfo(*message.mediaPath()).size());
    if (length < 1)
        return tx(u"On this device, encrypted"_s);
    return tx(u"On this device · "_s) + byteSizeText(length) + tx(u" encrypted"_s);
}

// "From" and "To" or "In" (and "Filed from" for a Focus collection).
QList<MediaInfoRow> peopleRows(AppState& state, const Message& message, const Conversation* conversation)
{
    const QString you = tx(u"You"_s);
    // Without the chat there is no name for the other side, so only the user's own message gets a
    // row.
    if (!conversation) {
        if (message.mine())
            return { { u"from"_s, tx(u"From"_s), you } };
        return {};
    }
    const QString chat = state.contacts().contactDisplay(*conversation);
    if (conversation->contact().id().startsWith(u"f:"_s)) {
        QList<MediaInfoRow> rows;
        const QString filedFrom = message.filedFromLabel().value_or(QString());
        if (!filedFrom.isEmpty())
            rows.append({ u"filed-from"_s, tx(u"Filed from"_s), filedFrom });
        rows.append({ u"in"_s, tx(u"In"_s), chat });
        return rows;
    }
    // A group message names its sender and the group, since there is no single recipient. In a
    // one-to-one chat the two names below swap sides with the direction of the message.
    if (conversation->group()) {
        const QString from = message.mine() ? you : state.peers().groupSenderLabel(message.senderId());
        return { { u"from"_s, tx(u"From"_s), from }, { u"in"_s, tx(u"In"_s), chat } };
    }
    return { { u"from"_s, tx(u"From"_s), message.mine() ? you : chat },
        { u"to"_s, tx(u"To"_s), message.mine() ? chat : you } };
}

QString statusValue(const Message& message, const Conversation* conversation)
{
    QString value = statusLabel(message.status());
    // The sender is not counted as a reader, hence the minus one: with 5 members and 2 readers the
    // text ends in "read by 2 of 4". Groups of fewer than 2 members skip this part, which keeps
    // the total at 1 or more.
    const qsizetype members = conversation && conversation->group() ? conversation->group()->members().size() : 0;
    if (members >= 2) {
        value += tx(u" · read by "_s) + QString::number(message.readBy().size()) + tx(u" of "_s)
            + QString::number(members - 1);
    }
    return value;
}

QString pinnedValue(AppState& state, const Message& message, const Conversation* conversation)
{
    // The two kinds of pin are independent, so a message can show "by you · for everyone". The
    // group's pins are keyed by wire id, so a message without one can only have the personal pin.
    QStringList parts;
    if (conversation && state.chats().isPinned(*conversation, message))
        parts << tx(u"by you"_s);
    if (message.wireId() && conversation && conversation->group()
        && conversation->group()->pins().contains(*message.wireId()))
        parts << tx(u"for everyone"_s);
    return parts.join(u" · "_s);
}

QString allowsValue(AppState& state, const Message& message)
{
    // The list holds English source phrases, which are translated one by one further down. Only
    // the joined line gets a capital, as in "No forwarding · no copying".
    QStringList denied;
    if (!state.media().isSavable(message))
        denied << u"no saving or sharing"_s;
    if (!state.messages().canForward(message))
        denied << u"no forwarding"_s;
    if (!MessagesFamily::canCopy(message))
        denied << u"no copying"_s;
    if (denied.isEmpty())
        return tx(u"Everything"_s);
    QStringList said;
    for (const QString& part : denied)
        said << tx(part);
    return capitalised(said.join(u" · "_s));
}

// The inner Component binds to the holder through its id, so the holder has to stay alive as long
// as the sheet made from it.
constexpr char kSheetHolder[] = R"(
    import QtQml
    import Velkani.Screens
    QtObject {
        id: holder
        property string contactId
        property string messageId
        property var held
        readonly property Component sheet: Component {
            MediaInfoSheet {
                contactId: holder.contactId
                messageId: holder.messageId
                heldMessage: holder.held
            }
        }
    })";

QVariantMap rowMap(const MediaInfoRow& row)
{
    return { { u"key"_s, row.key }, { u"label"_s, row.label }, { u"value"_s, row.value } };
}

} // namespace

QString mediaKindLabel(const Message& message)
{
    switch (message.mediaKind()) {
    case MediaKind::image:
        return tx(u"Photo"_s);
    case MediaKind::video:
        return tx(u"Video"_s);
    case MediaKind::voice:
        return tx(u"Voice note"_s);
    case MediaKind::file:
        return tx(u"Document"_s);
    case MediaKind::sticker:
        return tx(u"Sticker"_s);
    default:
        return tx(u"Media"_s);
    }
}

QString mediaTypeLabel(const Message& message)
{
    const QString type = message.contentType().value_or(QString()).trimmed();
    if (!type.isEmpty())
        return type;
    // Used only when no content type is given. "Report.PDF" becomes ".pdf file" and "a.tar.gz"
    // becomes ".gz file", while ".profile" (dot at 0) and "notes." (nothing after the dot) fall
    // through to "Unknown".
    const QString name = message.mediaName().value_or(QString());
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && dot < name.size() - 1)
        return u'.' + name.mid(dot + 1).toLower() + tx(u" file"_s);
    return tx(u"Unknown"_s);
}

QString infoStamp(qint64 ms, const QTimeZone& zone)
{
    // The zone decides the calendar day as well as the clock time, so one instant near midnight
    // can give different dates in two zones.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, zone);
    const QDate date = at.date();
    // The day is not padded, while the year is filled to four digits, so year 987 reads "0987".
    return QString::number(date.day()) + u' ' + shortMonthName(date.month()) + u' '
        + QString::number(date.year()).rightJustified(4, u'0') + u", "_s + clockPart(at);
}

QString mediaInfoText(const QList<MediaInfoRow>& rows)
{
    QStringList lines { tx(u"Media info"_s) };
    for (const MediaInfoRow& row : rows)
        lines.append(row.label + u": "_s + row.value);
    return lines.join(u'\n');
}

MediaShareScope mediaInfoShareScope(AppState& state, const Message& message)
{
    if (message.viewOnce() || !mediaFileHere(message))
        return {};
    // The two permissions are asked separately because a message may allow one and not the other;
    // the note below has a text for each mix.
    return { state.messages().canForward(message), state.media().isSavable(message) };
}

QString mediaInfoShareNote(const Message& message, MediaShareScope scope)
{
    // The order of the tests matters. View-once and absent media both come with an empty scope, so
    // they must be told apart before the last line puts the blame on the sender's settings. By the
    // time a single flag is tested, the other is known to be false.
    if (scope.forward && scope.share)
        return {};
    if (message.viewOnce())
        return u"A view-once item stays here; only its info can be shared."_s;
    if (!mediaFileHere(message))
        return u"The media is not on this device yet; only its info goes."_s;
    if (scope.forward)
        return u"The sender does not allow saving or sharing; Share sends only the info."_s;
    if (scope.share)
        return u"The sender does not allow forwarding; Forward sends only the info."_s;
    return u"The sender does not allow sharing this media; only its info goes."_s;
}

bool mediaFileHere(const Message& message)
{
    // The tests run left to right, so the optional path is dereferenced only once it is known to
    // hold a value.
    return message.mediaPath() && !message.mediaPath()->isEmpty() && QFileInfo::exists(*message.mediaPath());
}

QList<MediaInfoRow> mediaInfoRows(AppState& state, const Message& message, const Conversation* conversation)
{
    // Built first because both the short view-once list and the full list use it.
    const MediaInfoRow time { u"time"_s, message.mine() ? tx(u"Sent"_s) : tx(u"Received"_s), infoStamp(message.t()) };
    // A view-once item stops at three rows: its name, type, size, storage and people are left out.
    if (message.viewOnce()) {
        return { { u"kind"_s, tx(u"Kind"_s), mediaKindLabel(message) }, time,
            { u"view-once"_s, tx(u"View once"_s), message.viewed() ? tx(u"Opened"_s) : tx(u"Not opened yet"_s) } };
    }
    QList<MediaInfoRow> rows;
    const QString name = message.mediaName().value_or(QString()).trimmed();
    rows.append({ u"name"_s, tx(u"Name"_s), name.isEmpty() ? tx(u"No name"_s) : name });
    rows.append({ u"kind"_s, tx(u"Kind"_s), mediaKindLabel(message) });
    rows.append({ u"type"_s, tx(u"Type"_s), mediaTypeLabel(message) });
    // A missing size and a size of 0 are treated alike, and neither gets a row.
    if (message.mediaSize().value_or(0) > 0)
        rows.append({ u"size"_s, tx(u"Size"_s), byteSizeText(message.mediaSize()) });
    rows.append({ u"stored"_s, tx(u"Stored"_s), storedLabel(state, message) });
    rows.append(time);
    rows.append(peopleRows(state, message, conversation));
    if (message.mine())
        rows.append({ u"status"_s, tx(u"Status"_s), statusValue(message, conversation) });
    // 0 hops gives no row, 1 to 4 give "Yes", and 5 or more give "Many times".
    if (message.forwardHops() > 0) {
        rows.append(
            { u"forwarded"_s, tx(u"Forwarded"_s), message.forwardHops() >= 5 ? tx(u"Many times"_s) : tx(u"Yes"_s) });
    }
    // Zero or less means the message does not expire.
    if (message.expiresAt() > 0)
        rows.append({ u"disappears"_s, tx(u"Disappears"_s), infoStamp(message.expiresAt()) });
    if (!message.labels().isEmpty())
        rows.append({ u"labels"_s, tx(u"Labels"_s), message.labels().join(u", "_s) });
    const QString pinned = pinnedValue(state, message, conversation);
    if (!pinned.isEmpty())
        rows.append({ u"pinned"_s, tx(u"Pinned"_s), pinned });
    rows.append({ u"allows"_s, tx(u"Sender allows"_s), allowsValue(state, message) });
    return rows;
}

std::optional<QSize> encodedImageSize(const QByteArray& bytes)
{
    // The buffer is declared before the reader and so outlives it, and its data has to be set
    // before it is opened.
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    // size() reads the header only; the pixels stay encoded.
    QImageReader reader(&buffer);
    // An unreadable or unknown format gives an invalid size, and a width or height of 0 counts as
    // empty; both are reported as no size.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

bool measuresDimensions(const Message& message)
{
    return !message.viewOnce() && message.mediaKind() == MediaKind::image && mediaFileHere(message);
}

void showMediaInfo(
    QQuickItem* context, const QString& contactId, const QString& messageId, const std::optional<Message>& held)
{
    // A null item, or one that belongs to no QML engine, has nothing to build the sheet with, so
    // the call does nothing.
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        return;
    // The sheet's content is made inside a holder, whose properties carry
    // the ids and the copy (no QML text can) and which lives with the route.
    QQmlComponent maker(engine);
    maker.setData(kSheetHolder, QUrl(u"qrc:/qt/qml/Velkani/Screens/media/media_info_holder.qml"_s));
    // The ids and the copy go in as initial properties, so they are in place before creation
    // completes. A null result means the holder could not be made, and the null checks below carry
    // that through to the early return.
    QObject* holder = maker.createWithInitialProperties({ { u"contactId"_s, contactId }, { u"messageId"_s, messageId },
        { u"held"_s, held ? QVariant::fromValue(*held) : QVariant() } });
    auto* content = holder ? holder->property("sheet").value<QQmlComponent*>() : nullptr;
    KitSheets sheets;
    QObject* route = content ? sheets.showSheet(context, content, u"Media info"_s) : nullptr;
    // Until a route exists nobody else owns the holder, so it is deleted here. Deleting null is
    // harmless when the holder itself was never made.
    if (!route) {
        delete holder;
        return;
    }
    holder->setParent(route);
}

MediaInfoController::MediaInfoController(QObject* parent) : QObject(parent)
{
    // Labels are translated when the rows are read, so a change of language only has to make QML
    // read them again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &MediaInfoController::changed);
}

void MediaInfoController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT changed();
}

void MediaInfoController::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    Q_EMIT changed();
}

void MediaInfoController::setHeldMessage(const QVariant& message)
{
    // The value is not compared with the old one, so each assignment signals a change.
    m_held = message;
    Q_EMIT changed();
}

AppState* MediaInfoController::state() const
{
    // The getters that lead here are const, but the lookup takes a non-const object along with its
    // rebuild slot, hence the cast.
    return AppScope::maybeOf(const_cast<MediaInfoController*>(this), &MediaInfoController::rebuild);
}

std::optional<Message> MediaInfoController::message() const
{
    AppState* s = state();
    // The loaded message wins over the held copy, so the rows follow its current state. The result
    // is a copy, which callers may keep while the loaded list changes.
    if (const Message* found = s ? s->loadedMessage(m_contactId, m_messageId) : nullptr)
        return *found;
    const Message* held = heldMessageOf(m_held);
    // The held copy counts only when its id is the wanted one; otherwise the rows could describe
    // another message after the id has changed.
    return held && !m_messageId.isEmpty() && held->id() == m_messageId ? std::optional<Message>(*held) : std::nullopt;
}

QList<MediaInfoRow> MediaInfoController::shownRows() const
{
    AppState* s = state();
    const std::optional<Message> shown = message();
    if (!s || !shown)
        return {};
    // The conversation may be null here; the people, status and pin rows each allow for that.
    return mediaInfoRows(*s, *shown, s->loadedConversation(m_contactId)) + m_extra;
}

QVariantList MediaInfoController::rows() const
{
    QVariantList out;
    for (const MediaInfoRow& row : shownRows())
        out.append(rowMap(row));
    return out;
}

MediaShareScope MediaInfoController::scope() const
{
    AppState* s = state();
    const std::optional<Message> shown = message();
    return s && shown ? mediaInfoShareScope(*s, *shown) : MediaShareScope {};
}

bool MediaInfoController::canForward() const
{
    return scope().forward;
}

bool MediaInfoController::canShare() const
{
    return scope().share;
}

QString MediaInfoController::shareNote() const
{
    const std::optional<Message> shown = message();
    return shown ? mediaInfoShareNote(*shown, scope()) : QString();
}

void MediaInfoController::start()
{
    // The flag is set even when there is nothing to measure, so a later call does not try again.
    // Both ids, and the held copy if there is one, must be set before the first call.
    if (m_started)
        return;
    m_started = true;
    const std::optional<Message> shown = message();
    if (shown && measuresDimensions(*shown))
        measure(*shown);
}

QCoro::Task<> MediaInfoController::measure(Message message)
{
    // The controller may be destroyed while the bytes are being read, so after the wait no member
    // may be touched before this pointer is checked. The message is taken by value for the same
    // reason: it must outlast the caller.
    const QPointer<MediaInfoController> self = this;
    AppState* s = state();
    if (!s)
        co_return;
    m_measuring = true;
    Q_EMIT changed();
    std::optional<QSize> size;
    {
        // The inner block limits the life of the image bytes: only the measured size is kept
        // beyond it.
        auto reading = s->media().mediaBytes(std::move(message));
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        if (bytes)
            size = encodedImageSize(*bytes);
    }
    if (!self)
        co_return;
    // Bytes that could not be read or measured add no row, but measuring still ends below. A photo
    // of 4032 by 3024 adds "4032 × 3024 px".
    if (size) {
        m_extra.append({ u"dimensions"_s, tx(u"Dimensions"_s),
            QString::number(size->width()) + u" × "_s + QString::number(size->height()) + u" px"_s });
    }
    m_measuring = false;
    Q_EMIT changed();
}

void MediaInfoController::forward(QQuickItem* page)
{
    const std::optional<Message> shown = message();
    if (!shown)
        return;
    // When forwarding is not allowed the list stays empty, and the picker is opened with the
    // information text alone.
    QList<ForwardItem> items;
    if (canForward())
        items.append(ForwardItem { m_contactId, m_messageId, *shown });
    showForwardPickerMulti(page, items, mediaInfoText(shownRows()));
}

void MediaInfoController::share(QQuickItem* page)
{
    AppState* s = state();
    const std::optional<Message> shown = message();
    // The task is not awaited. It owns its copies of the message and the text, so it does not
    // depend on this controller while it runs.
    if (s && shown)
        shareInfoOutside(page, s, *shown, canShare(), mediaInfoText(shownRows()));
}

void MediaInfoController::copyInfo(QQuickItem* page)
{
    if (!message())
        return;
    QGuiApplication::clipboard()->setText(mediaInfoText(shownRows()));
    // The text is copied even without a page; only the notice needs one.
    if (page)
        NoticeSlot::instance()->show(page, u"Media info copied"_s, u"success"_s);
}

} // namespace velkani
