/*
 * Sends one clipboard file or a set of dropped files through the AttachFlow held in m_attach. The
 * invokable entry points start coroutines and drop the returned task, so each coroutine catches
 * its own errors, logs them and shows a notice. A paste asks for the clipboard item, then runPaste
 * reads it and picks one route: video review, BMP conversion, picture or plain file. Waiting for a
 * sheet or a worker lets the user leave the chat or the page close, so guarded pointers and
 * flow->alive(id) are checked again after such a wait, before the chat is touched.
 */
#include "app/screens/conversation/attach/paste_drop_flow.h"

#include "app/diag/event_log.h"
#include "app/media/attach_types.h"
#include "app/models/conversation.h"
#include "app/platform/drop_bridge.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/media/media_viewer.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_family.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QCoro::Task<std::optional<ClipboardFile>> hostClipboardFile()
{
    // Without a bridge the answer is the same as for an empty clipboard, so the user gets the
    // "Nothing to paste" notice and no error.
    FileBridge* bridge = mediaFileBridge();
    if (!bridge)
        co_return std::nullopt;
    auto asking = bridge->clipboardFile();
    const std::optional<ClipboardFile> item = co_await std::move(asking);
    co_return item;
}

// The scratch copy of a pasted video, on disk before the review opens.
QString writeScratch(const QString& name, const QByteArray& bytes)
{
    const QString path = AttachFlow::scratchCopyPath(name, u"paste");
    // QSaveFile puts the bytes under the final name only on commit, so a short write or a full
    // disk leaves no half video there. The throw ends up in _pasteMedia, which shows "Could not
    // paste that".
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("scratch copy failed");
    return path;
}

} // namespace

PasteDropFlow::PasteDropFlow(QObject* parent) : QObject(parent)
{
}

void PasteDropFlow::setAttach(AttachFlow* attach)
{
    if (attach == m_attach)
        return;
    // Held through a QPointer and not owned: it turns null when the flow is destroyed. A paste or
    // drop already running keeps the flow it started with, because it copied the pointer at its
    // start.
    m_attach = attach;
    Q_EMIT attachChanged();
}

void PasteDropFlow::pasteMedia()
{
    _pasteMedia();
}

void PasteDropFlow::sendDropped(const QStringList& paths, int folders)
{
    _sendDropped(paths, folders);
}

QString PasteDropFlow::pngNameFor(const QString& name)
{
    // The test ignores case but the stem keeps its own: "Shot.BMP" loses its last 4 characters and
    // becomes "Shot.png". A picture known as BMP only by its type, named "clip" say, becomes
    // "pasted.png".
    if (name.toLower().endsWith(u".bmp"_s))
        return name.left(name.size() - 4) + u".png"_s;
    return u"pasted.png"_s;
}

QCoro::Task<std::optional<QByteArray>> PasteDropFlow::bmpToPng(QByteArray bytes)
{
    // The worker holds its own copy of the bytes and touches no object of the flow, so closing the
    // page during the conversion does it no harm.
    auto converting = QtConcurrent::run([bytes]() -> QByteArray {
        const QImage picture = QImage::fromData(bytes);
        if (picture.isNull())
            return {};
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        // An empty array stands for both a picture that did not decode and one that did not
        // encode; the caller's side turns it into none.
        return picture.save(&out, "PNG") ? png : QByteArray();
    });
    const QByteArray png = co_await std::move(converting);
    if (png.isEmpty())
        co_return std::nullopt;
    co_return png;
}

QCoro::Task<> PasteDropFlow::_pasteMedia()
{
    // The flow and this object can each go away while the clipboard is being read, so both are
    // watched. The id fixes which chat the paste belongs to, even if the user switches meanwhile.
    const QPointer<AttachFlow> flow = m_attach;
    ConversationController* chat = flow ? flow->chat() : nullptr;
    if (!chat || chat->isFocus())
        co_return;
    const QString id = flow->contactId();
    const QPointer<PasteDropFlow> self = this;
    auto asking = clipboardFile ? clipboardFile() : hostClipboardFile();
    const std::optional<ClipboardFile> item = co_await std::move(asking);
    // self matters here because runPaste is a member and reads m_attach when it starts.
    if (!self || !flow || !flow->alive(id))
        co_return;
    if (!item) {
        flow->show(u"Nothing to paste — copy a photo or a file first"_s, u"info"_s, kNoticeMs);
        co_return;
    }
    try {
        auto pasting = runPaste(*item, id);
        co_await std::move(pasting);
    } catch (const std::exception& error) {
        // Only locals and statics are used from here on, since this object may be gone by the time
        // runPaste fails.
        EventLog::instance().logError(u"paste_media", error);
        if (flow && flow->alive(id))
            flow->show(u"Could not paste that"_s, u"error"_s, kNoticeMs);
    }
}

QCoro::Task<> PasteDropFlow::runPaste(ClipboardFile item, QString id)
{
    // The one read of a member. Everything after the first wait works on this copy, the by-value
    // parameters and static helpers, and new code here should do the same.
    const QPointer<AttachFlow> flow = m_attach;
    QString name = item.name.isEmpty() ? DroppedFile(item.path).name() : item.name;
    QString type = item.mime;
    QFile file(item.path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("clipboard file unreadable");
    QByteArray bytes = file.readAll();
    file.close();
    // The size is checked before any route is chosen, so it holds for videos, pictures and files
    // alike.
    if (!flow || !flow->alive(id) || flow->tooLarge(bytes.size()))
        co_return;
    const std::optional<QString> givenType = type.isEmpty() ? std::nullopt : std::optional(type);
    if (isVideoFile(name, givenType)) {
        auto reviewing = flow->attachPickedVideo(writeScratch(name, bytes));
        co_await std::move(reviewing);
        co_return;
    }
    // Either sign is enough: a clipboard picture may carry the type without a name ending in
    // ".bmp", or the name without the type.
    if (type == u"image/bmp" || name.toLower().endsWith(u".bmp"_s)) {
        auto converting = bmpToPng(bytes);
        const std::optional<QByteArray> png = co_await std::move(converting);
        if (!flow || !flow->alive(id))
            co_return;
        if (!png) {
            flow->show(u"Could not read the pasted picture"_s, u"error"_s, kNoticeMs);
            co_return;
        }
        // Bytes, name and type change together, so the checks below see a consistent PNG and take
        // the picture route.
        bytes = *png;
        name = pngNameFor(name);
        type = u"image/png"_s;
    }
    const std::optional<QString> knownType = type.isEmpty() ? std::nullopt : std::optional(type);
    // GIF is decided first and excludes the still picture route, so its bytes go out as image/gif
    // whatever type the clipboard gave.
    const bool gif = isGifFile(name, knownType, bytes);
    const bool image = !gif && (isStillImageFile(name) || type.startsWith(u"image/"_s));
    // Only pictures hand their bytes to the caption sheet; another file gets the sheet without
    // them.
    auto asking = flow->caption(1, false, gif || image ? std::optional(bytes) : std::nullopt);
    const std::optional<QString> caption = co_await std::move(asking);
    ConversationController* chat = flow ? flow->chat() : nullptr;
    if (!caption || !flow || !flow->alive(id) || !chat)
        co_return;
    MediaSendOptions options;
    options.caption = *caption;
    // The reply is taken only after the caption sheet was confirmed, so dismissing the sheet
    // leaves it in place for the next message.
    options.reply = chat->takeReply();
    AppState* state = chat->state();
    // A copy, because the send below waits and the controller may move to another conversation in
    // that time.
    const Conversation to = *chat->conversation();
    const QString byName = attachContentTypeForExt(attachExtOf(name));
    chat->scrollToBottom();
    if (gif) {
        auto sending = state->mediaSend().sendImage(to, bytes, u"image/gif"_s, name, std::move(options));
        co_await std::move(sending);
    } else if (image) {
        auto sending = state->mediaSend().sendImage(
            to, bytes, type.startsWith(u"image/"_s) ? type : byName, name, std::move(options));
        co_await std::move(sending);
    } else {
        auto sending = state->mediaSend().sendFile(to, bytes, byName, name, std::move(options));
        co_await std::move(sending);
    }
}

QCoro::Task<> PasteDropFlow::_sendDropped(QStringList paths, int folders)
{
    const QPointer<AttachFlow> flow = m_attach;
    ConversationController* chat = flow ? flow->chat() : nullptr;
    if (!chat || chat->isFocus())
        co_return;
    const QString id = flow->contactId();
    // The notice does not stop the drop: two files and one folder show it, and both files still
    // go.
    if (folders > 0)
        flow->show(u"Folders cannot be sent — drop the files inside them"_s, u"info"_s, kNoticeMs);
    QList<PickedFile> files;
    for (const QString& path : paths) {
        // Tested path by path, so folders and paths that no longer exist fall out here regardless
        // of the folder count passed in.
        if (QFileInfo(path).isFile())
            files.append(PickedFile { path, DroppedFile(path).name(), std::nullopt });
    }
    if (files.isEmpty())
        co_return;
    try {
        auto sending = flow->sendDeviceFiles(files);
        co_await std::move(sending);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"drop_files", error);
        if (flow && flow->alive(id))
            flow->show(u"Could not attach files"_s, u"error"_s, kNoticeMs);
    }
}

} // namespace velkani
