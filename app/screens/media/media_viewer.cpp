/*
 * Decides which verbs a full-screen viewer offers for a message and carries them out. Copy, share
 * and open take one path: the media state makes a temporary plain copy, disarmOutsideCopy()
 * settles its name and permissions, and the path it returns goes to the file bridge or the share
 * sheet. Save is left to the state as a whole. These operations are coroutines, and the item they
 * report over can be destroyed during any wait, so they hold it in a QPointer. The controller
 * looks its message up afresh for each question and checks the verb list again before it runs one.
 */
#include "app/screens/media/media_viewer.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/media/media_types.h"
#include "app/platform/file_bridge.h"
#include "app/platform/share_sheet.h"
#include "app/screens/media/forward_picker.h"
#include "app/screens/media/media_info.h"
#include "app/screens/media/media_pager.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// At four bytes per pixel, a full 4096 × 4096 picture takes 64 MiB; this bounds the buffer handed
// to the bridge.
constexpr int kClipboardSide = 4096;

// Not owned: nothing here deletes it, so whoever sets it keeps it alive or sets null before
// destroying it.
FileBridge* g_bridge = nullptr;

// Does nothing once `from` is destroyed, so coroutines can call it after a wait without a check of
// their own.
void notify(const QPointer<QQuickItem>& from, const QString& text, const QString& kind)
{
    if (from)
        NoticeSlot::instance()->show(from, text, kind);
}

// Matches whole families by prefix: "application/vnd.ms-excel" passes through
// "application/vnd.ms-". opensAtOnce() puts both the sniffed type and the type told by the name to
// this test.
bool isOfficeType(const QString& mime)
{
    return mime == u"application/msword"_s || mime.startsWith(u"application/vnd.ms-"_s)
        || mime.startsWith(u"application/vnd.openxmlformats-officedocument."_s)
        || mime.startsWith(u"application/vnd.oasis.opendocument."_s) || mime == u"application/rtf"_s;
}

} // namespace

FileBridge* mediaFileBridge()
{
    return g_bridge;
}

void setMediaFileBridge(FileBridge* bridge)
{
    g_bridge = bridge;
}

QString mediaMimeFor(const Message& message)
{
    const QString byName = mimeForFileName(message.mediaName().value_or(QString()));
    if (!byName.isEmpty())
        return byName;
    switch (message.mediaKind()) {
    case MediaKind::image:
    case MediaKind::sticker:
        return u"image/jpeg"_s;
    case MediaKind::video:
        return u"video/mp4"_s;
    case MediaKind::voice:
        return u"audio/mp4"_s;
    default:
        return u"application/octet-stream"_s;
    }
}

// The order of the appends is the order of the menu. MediaViewerController::run() asks this again
// before it acts, so a verb left out here cannot be run there either.
QStringList mediaMenuVerbs(AppState& state, const Message& message, bool canDelete)
{
    if (message.viewOnce())
        return {};
    QStringList verbs;
    if (state.messages().canForward(message))
        verbs << u"forward"_s;
    if (state.media().isSavable(message))
        verbs << u"share"_s << u"save"_s << u"copy"_s;
    if (canDelete)
        verbs << u"delete"_s;
    return verbs;
}

std::optional<ClipboardPixels> clipboardPixels(const QString& path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file; without it a photo taken with a turned camera
    // would be pasted lying on its side.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // 6000 × 3000 becomes 4096 × 2048 and 3000 × 6000 becomes 2048 × 4096; an image within the
    // limit keeps its size.
    if (std::max(image.width(), image.height()) > kClipboardSide) {
        image = image.width() >= image.height() ? image.scaledToWidth(kClipboardSide, Qt::SmoothTransformation)
                                                : image.scaledToHeight(kClipboardSide, Qt::SmoothTransformation);
    }
    // This format keeps the bytes in the order R, G, B, A on every platform, while QImage's 32-bit
    // ARGB formats follow the machine's byte order.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    ClipboardPixels pixels { QByteArray(), image.width(), image.height() };
    const qsizetype row = qsizetype(image.width()) * 4;
    pixels.rgba.reserve(row * image.height());
    // Takes exactly width × 4 bytes from each line (16,384 for a width of 4096), so the result has
    // no gaps whatever the image's own line stride is.
    for (int y = 0; y < image.height(); ++y)
        pixels.rgba.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
    return pixels;
}

bool opensAtOnce(const QString& path)
{
    // Comes before the look at the content: a script is plain text inside and would pass the
    // "text/" test below.
    if (isExecutableExtension(fileExtension(QFileInfo(path).fileName())))
        return false;
    const QMimeDatabase types;
    // MatchContent leaves the name out, so a file that merely carries a document's extension is
    // judged by its bytes.
    const QString sniffed = types.mimeTypeForFile(path, QMimeDatabase::MatchContent).name();
    if (sniffed == u"application/pdf"_s || sniffed.startsWith(u"image/"_s) || sniffed.startsWith(u"text/"_s)
        || isOfficeType(sniffed))
        return true;
    // Office documents of today are zip archives: their name tells which.
    return sniffed == u"application/zip"_s && isOfficeType(mimeForFileName(path));
}

std::optional<QString> disarmOutsideCopy(const QString& path)
{
    QFileInfo info(path);
    QString target = path;
    QString name = info.fileName();
    // Takes off one ending per round, because a name can carry several. If "exe" is in the table,
    // "a.pdf.exe" becomes "a.pdf". The position test ends the loop before the name would become
    // empty.
    while (isExecutableExtension(fileExtension(name)) && name.lastIndexOf(u'.') > 0) {
        name.truncate(name.lastIndexOf(u'.'));
        target = info.dir().filePath(name);
    }
    // A file that already has the shorter name is not overwritten. On failure the copy is removed
    // so that no plain file stays behind; on success the old path no longer exists, so callers go
    // on with the returned one.
    if (target != path && (QFileInfo::exists(target) || !QFile::rename(path, target))) {
        QFile::remove(path);
        return std::nullopt;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

QCoro::Task<> copyMediaToClipboard(QQuickItem* context, AppState* state, Message message)
{
    const QPointer<QQuickItem> from = context;
    if (!state)
        co_return;
    if (!state->media().isSavable(message)) {
        notify(from, u"The person who sent this did not allow saving or copying it."_s, u"info"_s);
        co_return;
    }
    auto copying = state->media().mediaTmpPlain(message, true);
    const std::optional<QString> made = co_await std::move(copying);
    const std::optional<QString> path = made ? disarmOutsideCopy(*made) : std::nullopt;
    if (!path || !from) {
        notify(from, u"Could not copy this."_s, u"error"_s);
        co_return;
    }
    const QString mime = mediaMimeFor(message);
    std::optional<ClipboardPixels> pixels;
    // Decoding runs on a pool thread to keep the interface responsive, with its own copy of the
    // path. If it yields nothing, `pixels` stays empty and the file is placed on the clipboard
    // without them.
    if (mime.startsWith(u"image/"_s)) {
        const QString file = *path;
        QFuture<std::optional<ClipboardPixels>> decoding = QtConcurrent::run([file] { return clipboardPixels(file); });
        pixels = co_await decoding;
        if (!from)
            co_return;
    }
    FileBridge* bridge = mediaFileBridge();
    // Stays false without a bridge, and the user then gets the same error notice as after a failed
    // copy.
    bool ok = false;
    if (bridge) {
        auto placing = pixels ? bridge->copyFile(*path, mime, pixels->rgba, pixels->width, pixels->height)
                              : bridge->copyFile(*path, mime);
        ok = co_await std::move(placing);
    }
    if (ok)
        notify(from, mime.startsWith(u"image/"_s) ? u"Photo copied"_s : u"Copied"_s, u"success"_s);
    else
        notify(from, u"Could not copy this."_s, u"error"_s);
}

// Judges the outcome only by whether a path came back. run() gets here only for savable messages,
// since the menu lists "save" for no others.
QCoro::Task<> downloadSealedMedia(QQuickItem* context, AppState* state, Message message)
{
    const QPointer<QQuickItem> from = context;
    if (!state)
        co_return;
    auto saving = state->media().downloadMediaCopy(message);
    const std::optional<QString> path = co_await std::move(saving);
    if (path)
        notify(from, u"Saved to Downloads"_s, u"success"_s);
    else
        notify(from, u"Could not download this file."_s, u"error"_s);
}

// Ends without a notice when no copy could be made or renamed. openDocument() also falls back on
// it, and it then makes a new copy because the first one has been disposed of.
QCoro::Task<> shareSealedMedia(QQuickItem* context, AppState* state, Message message)
{
    const QPointer<QQuickItem> from = context;
    if (!state)
        co_return;
    auto copying = state->media().mediaTmpPlain(message, true);
    const std::optional<QString> made = co_await std::move(copying);
    const std::optional<QString> path = made ? disarmOutsideCopy(*made) : std::nullopt;
    if (!path)
        co_return;
    // The sheet deletes the temporary copy once it is done, also on failure.
    ShareRequest request { QString(), QString(), { ShareFile { *path, mediaMimeFor(message), true } } };
    auto sharing = shareThroughSheet(from.data(), std::move(request));
    co_await std::move(sharing);
}

// `state` is used again after the waits, so it must outlive the whole operation.
QCoro::Task<> openDocument(
    QQuickItem* context, AppState* state, Message message, bool confirmed, std::function<void()> askFirst)
{
    const QPointer<QQuickItem> from = context;
    if (!state)
        co_return;
    if (!state->media().isSavable(message)) {
        notify(from, u"The sender turned off saving for this. You can still view it here."_s, u"info"_s);
        co_return;
    }
    auto copying = state->media().mediaTmpPlain(message, true);
    const std::optional<QString> made = co_await std::move(copying);
    if (!made)
        co_return;
    // Must look at the copy before disarmOutsideCopy() renames it: afterwards the ending that
    // calls for the question would be gone.
    if (!confirmed && !opensAtOnce(*made)) {
        // Nothing is kept while the user decides; agreeing starts a new call with `confirmed` set,
        // which makes its own copy.
        state->media().disposeTmpCopy(*made);
        EventLog::instance().log(u"files", u"open_ask", Json { { "kind", toString(message.mediaKind()) } });
        if (from && askFirst)
            askFirst();
        co_return;
    }
    // Applies to a confirmed file as well: agreeing opens it under the stripped name, not under
    // one that runs something.
    const std::optional<QString> path = disarmOutsideCopy(*made);
    if (!path || !from)
        co_return;
    FileBridge* bridge = mediaFileBridge();
    bool ok = false;
    if (bridge) {
        auto opening = bridge->open(*path, mediaMimeFor(message));
        ok = co_await std::move(opening);
    }
    // An opened copy stays for the program that has it; the hourly sweep of
    // the temporary folder takes it later.
    if (ok)
        co_return;
    // Disposes of `path`, not `made`, since the copy may have been renamed. A missing bridge also
    // leads here, and so on to the share panel.
    state->media().disposeTmpCopy(*path);
    if (!from)
        co_return;
    auto sharing = shareSealedMedia(from.data(), state, std::move(message));
    co_await std::move(sharing);
}

MediaViewerController::MediaViewerController(QObject* parent) : QObject(parent)
{
    // Passes a language change on as changed(), so that bindings on the properties are evaluated
    // again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &MediaViewerController::changed);
}

void MediaViewerController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT changed();
}

void MediaViewerController::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    Q_EMIT changed();
}

// Emits without comparing, unlike the other setters, so a newer copy of the same message also
// refreshes the header.
void MediaViewerController::setHeldMessage(const QVariant& message)
{
    m_held = message;
    Q_EMIT changed();
}

void MediaViewerController::setCanDelete(bool on)
{
    if (on == m_canDelete)
        return;
    m_canDelete = on;
    Q_EMIT changed();
}

// A loaded message wins over the held copy. The held one counts only if its id equals m_messageId,
// which keeps out the copy of a previous page while the properties are being set one by one. The
// result is a copy, so callers do not depend on the state's list staying unchanged.
std::optional<Message> MediaViewerController::message() const
{
    AppState* state = AppScope::instance().state();
    if (const Message* found = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr)
        return *found;
    const Message* held = heldMessageOf(m_held);
    return held && !m_messageId.isEmpty() && held->id() == m_messageId ? std::optional<Message>(*held) : std::nullopt;
}

QStringList MediaViewerController::verbs() const
{
    AppState* state = AppScope::instance().state();
    const std::optional<Message> shown = message();
    return state && shown ? mediaMenuVerbs(*state, *shown, m_canDelete) : QStringList();
}

bool MediaViewerController::infoShown() const
{
    const std::optional<Message> shown = message();
    return shown && !shown->viewOnce();
}

QString MediaViewerController::kind() const
{
    const std::optional<Message> shown = message();
    // Keeps what follows the first dot: "a.b" gives "b", and a text without a dot gives an empty
    // string.
    return shown ? toString(shown->mediaKind()).section(u'.', 1) : QString();
}

QString MediaViewerController::verbLabel(const QString& verb)
{
    // Holds the untranslated words, built once; tx() runs on each call, so a new language takes
    // effect at once. An unknown verb looks up as an empty string.
    static const QHash<QString, QString> labels { { u"forward"_s, u"Forward"_s }, { u"share"_s, u"Share"_s },
        { u"save"_s, u"Save"_s }, { u"copy"_s, u"Copy"_s }, { u"delete"_s, u"Delete"_s } };
    return tx(labels.value(verb));
}

void MediaViewerController::run(const QString& verb, QQuickItem* page)
{
    AppState* state = AppScope::instance().state();
    const std::optional<Message> shown = message();
    // The menu may have been open while the message changed or went, so the verb has to be on
    // offer at this moment too.
    if (!state || !shown || !mediaMenuVerbs(*state, *shown, m_canDelete).contains(verb))
        return;
    if (verb == u"forward"_s) {
        showForwardPickerMulti(page, { ForwardItem { m_contactId, m_messageId, *shown } });
    } else if (verb == u"share"_s) {
        // The task is not awaited: a QCoro task starts at once and runs on after its handle is
        // dropped. It takes the message by value, so `shown` may go when run() returns.
        shareSealedMedia(page, state, *shown);
    } else if (verb == u"save"_s) {
        downloadSealedMedia(page, state, *shown);
    } else if (verb == u"copy"_s) {
        copyMediaToClipboard(page, state, *shown);
    } else if (verb == u"delete"_s) {
        Q_EMIT deleteAsked(m_messageId);
    }
}

void MediaViewerController::showInfo(QQuickItem* page)
{
    const std::optional<Message> shown = message();
    if (shown && !shown->viewOnce())
        showMediaInfo(page, m_contactId, m_messageId, shown);
}

void MediaViewerController::openDocument(QQuickItem* page, bool confirmed)
{
    AppState* state = AppScope::instance().state();
    const std::optional<Message> shown = message();
    if (!state || !shown)
        return;
    const QPointer<MediaViewerController> self = this;
    // The qualifier is needed because the member of the same name hides the free function. The
    // callback comes after a wait, when the controller may be gone, hence the QPointer.
    velkani::openDocument(page, state, *shown, confirmed, [self] {
        if (self)
            Q_EMIT self->openNeedsConfirm();
    });
}

} // namespace velkani
