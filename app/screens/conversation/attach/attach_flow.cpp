/*
 * Runs the coroutines behind the attach row: pick a source, pick or capture, ask for a caption,
 * route by size, then hand the item to mediaSend(). Outer methods such as attachFromDevice() and
 * sendCaptured() catch exceptions and show a short notice, while the run...() methods beneath them
 * do the work and may throw. After a wait a flow may be gone or its screen may show another chat,
 * so the code holds a QPointer to itself and the contact id from before the wait, and tests both
 * before it touches members again. Scratch files are deleted by the flow that was handed them,
 * once the send or the cancel is over.
 */
#include "app/screens/conversation/attach/attach_flow.h"

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/kit/labels/think_twice.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/media/attach_types.h"
#include "app/models/conversation.h"
#include "app/net/relay/relay_protocol.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/media/photo_pick.h"
#include "app/screens/media/sent_photo.h"
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

// An empty file gives an empty array, not none, so callers can tell "nothing in it" from "could
// not open it".
std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

namespace {

// None for a missing path or a folder. The pick loops and sendOneFile() treat that as an item to
// skip without a notice.
std::optional<qint64> lengthOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}

// Counts in decimal megabytes with one decimal place: 12,345,678 bytes become "12.3".
QString megabytes(qint64 size)
{
    return QString::number(double(size) / 1'000'000.0, 'f', 1);
}

// A photo of a batch as it leaves: GIFs as they are, every other picture
// as JPEG within `edge` × `edge` (sent_photo.h); empty when unreadable.
QCoro::Task<QByteArray> loadPhoto(QString path, std::optional<QByteArray> preview, bool gif, int edge, int quality)
{
    // A single picked photo was already read for the caption sheet, so those bytes are used again.
    // Photos of a larger batch are read here, when their turn to load comes.
    const std::optional<QByteArray> bytes = preview ? preview : readWholeFile(path);
    if (!bytes)
        co_return QByteArray();
    if (gif)
        co_return *bytes;
    co_return photoToSend(*bytes, edge, quality).value_or(QByteArray());
}

// The name of a re-encoded photo: its extension becomes ".jpg".
QString jpegName(const QString& name)
{
    // The extra 1 drops the dot: "trip.png" has an extension of 3, so 8 - 3 - 1 = 4 characters
    // stay and the result is "trip.jpg". A name with no extension just gains ".jpg".
    const std::optional<QString> ext = attachExtOf(name);
    return (ext ? name.left(name.size() - ext->size() - 1) : name) + u".jpg"_s;
}

} // namespace

AttachFlow::AttachFlow(QObject* parent) : QObject(parent)
{
}

AttachFlow::~AttachFlow() = default;

void AttachFlow::setComposer(ComposerController* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT composerChanged();
}

ConversationController* AttachFlow::chat() const
{
    // m_composer is a QPointer, so it turns null when the composer is destroyed. The accessors
    // below build on this one and answer null or an empty id in that case.
    return m_composer ? m_composer->controller() : nullptr;
}

AppState* AttachFlow::state() const
{
    ConversationController* c = chat();
    return c ? c->state() : nullptr;
}

const Conversation* AttachFlow::conversation() const
{
    ConversationController* c = chat();
    return c ? c->conversation() : nullptr;
}

QString AttachFlow::contactId() const
{
    ConversationController* c = chat();
    return c ? c->contactId() : QString();
}

// Tells whether a flow that began in `contactId` may still act. Call it after each wait, and after
// testing the QPointer, because it reads members. When true, state(), conversation() and chat()
// are all non-null, which the sends rely on when they dereference them.
bool AttachFlow::alive(const QString& contactId) const
{
    return state() && conversation() && !contactId.isEmpty() && this->contactId() == contactId;
}

QQuickItem* AttachFlow::page() const
{
    // The page is found as the controller's QObject parent. If that parent is not a QQuickItem the
    // result is null, and show() then has nowhere to put its notice.
    ConversationController* c = chat();
    return c ? qobject_cast<QQuickItem*>(c->parent()) : nullptr;
}

void AttachFlow::show(const QString& text, const QString& kind, int durationMs)
{
    // A set hook replaces the snack entirely. With neither a hook nor a page the text is dropped.
    if (notice) {
        notice(text, kind, durationMs);
        return;
    }
    if (QQuickItem* p = page())
        showVelkaniSnack(p, NoticeArgs { .text = text, .kind = kind, .durationMs = durationMs });
}

void AttachFlow::showError(const QString& text)
{
    show(text, u"error"_s, NoticeSlot::kDefaultDurationMs);
}

qint64 AttachFlow::singleBlobLimit() const
{
    AppState* s = state();
    // A relay limit of 25,000,000 gives 24,995,904. Without a state the result is negative, so
    // whatever the size, an item counts as over the limit.
    return (s ? s->relayMediaLimit() : 0) - kSingleBlobHeadroom;
}

QString AttachFlow::captionLine(int count)
{
    if (count == 1)
        return u"Optional — it sends with the item."_s;
    return u"Optional — the same caption goes on all "_s + QString::number(count) + u" items."_s;
}

QString AttachFlow::tooLargeNotice(qint64 relayLimit, qint64 size)
{
    // The item's size keeps one decimal while the limit is rounded to whole megabytes: 31,460,000
    // against 25,000,000 reads "31.5 MB" and "25 MB".
    return u"This item is "_s + megabytes(size) + u" MB — the relay takes up to "_s
        + QString::number(std::lround(double(relayLimit) / 1'000'000.0)) + u" MB."_s;
}

QString AttachFlow::overCeilingNotice(qint64 size)
{
    return u"Files up to 1 GB can be sent — this one is "_s + megabytes(size) + u" MB."_s;
}

QString AttachFlow::scratchCopyPath(const QString& name, QStringView prefix)
{
    // Falls back to the system's temporary folder when the storage has none to give. The time in
    // milliseconds keeps copies of the same file name apart from one pick to the next.
    const QString folder = VelkaniStorage::instance().dirFor(u"tmp").value_or(QDir::tempPath());
    return folder + u'/' + prefix.toString() + u'_' + QString::number(Clock::instance().nowMs()) + u'_'
        + VelkaniStorage::_safeName(name);
}

// The returned tasks are not awaited. A QCoro task starts at once and runs on after its Task
// object is destroyed, so this returns at the first wait and the flow continues by itself. An
// unknown key does nothing.
void AttachFlow::attach(const QString& key)
{
    if (key == u"media")
        attachMedia();
    else if (key == u"file")
        attachFiles();
    else if (key == u"camera")
        attachCamera();
}

QCoro::Task<> AttachFlow::attachMedia()
{
    // Both are taken before the wait: `self` shows whether this object still exists afterwards,
    // `id` whether the screen is still on the same chat.
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    auto asking = askSource ? askSource(u"Photos and videos"_s, u"Attach photos or videos"_s)
                            : askPickSource(page(), u"Photos and videos"_s, u"Attach photos or videos"_s);
    const std::optional<PickSource> source = co_await std::move(asking);
    // The order matters: alive() reads members, so `self` has to be tested first.
    if (!self || !source || !alive(id))
        co_return;
    // The Data choice ends this flow. Whoever listens to the signal opens that picker, here on
    // "media"; attachFiles() asks for "docs".
    if (*source == PickSource::data) {
        Q_EMIT fromDataRequested(u"media"_s);
        co_return;
    }
    auto attaching = attachFromDevice();
    co_await std::move(attaching);
}

QCoro::Task<> AttachFlow::attachFiles()
{
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    auto asking = askSource ? askSource(u"Files"_s, u"Attach documents"_s)
                            : askPickSource(page(), u"Files"_s, u"Attach documents"_s);
    const std::optional<PickSource> source = co_await std::move(asking);
    if (!self || !source || !alive(id))
        co_return;
    if (*source == PickSource::data) {
        Q_EMIT fromDataRequested(u"docs"_s);
        co_return;
    }
    auto attaching = attachFileFromDevice();
    co_await std::move(attaching);
}

QCoro::Task<> AttachFlow::attachFromDevice()
{
    const QPointer<AttachFlow> self = this;
    // Failures thrown below, such as a scratch copy that could not be made, end here. The notice
    // needs a living object, hence the test of `self`.
    try {
        auto running = runFromDevice();
        co_await std::move(running);
    } catch (const std::exception&) {
        if (self)
            show(u"Could not attach media"_s, u"error"_s, kFailureMs);
    }
}

QCoro::Task<> AttachFlow::runFromDevice()
{
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    AppState* s = state();
    if (!s)
        co_return;
    // The first number bounds the edge of a re-encoded photo, the second is its JPEG quality.
    const std::pair<double, int> limits = s->ownAccount().photoPickerLimits();
    auto picking = pickFromComputer ? pickFromComputer(true) : pickFilesFromComputer(page(), true);
    const QList<PickedFile> picked = co_await std::move(picking);
    if (!self || picked.isEmpty() || !alive(id))
        co_return;
    QList<PickedFile> photos;
    // Videos are dealt with inside the loop, one after another, while photos are only gathered.
    // The photo caption is therefore asked for after the last video is done.
    for (const PickedFile& item : picked) {
        if (!isVideoFile(item.name, item.type)) {
            photos.append(item);
            continue;
        }
        const std::optional<qint64> size = lengthOf(item.path);
        if (!size)
            continue;
        auto routing = largeItem(item.path, item.name, *size, true);
        const bool taken = co_await std::move(routing);
        if (!self || !alive(id))
            co_return;
        // `taken` means largeItem() already sent or refused the video. For the rest, tooLarge()
        // tests the size once more against the limit as it stands after the wait.
        if (taken || tooLarge(*size))
            continue;
        // The review works on a copy because attachPickedVideo() deletes the file it is given.
        // Passing item.path would delete the user's own video.
        const QString copy = scratchCopyPath(item.name);
        if (!QFile::copy(item.path, copy))
            throw std::runtime_error("copy failed");
        auto reviewing = attachPickedVideo(copy);
        co_await std::move(reviewing);
        if (!self || !alive(id))
            co_return;
    }
    if (photos.isEmpty())
        co_return;
    // Read only for a lone photo, for the caption sheet to show. The same bytes are later used for
    // sending, so the file is not read twice.
    const std::optional<QByteArray> preview = photos.size() == 1 ? readWholeFile(photos.first().path) : std::nullopt;
    auto asking = caption(int(photos.size()), false, preview);
    const std::optional<QString> text = co_await std::move(asking);
    // None means cancelled. An empty text is a valid answer and sends the photos without a
    // caption.
    if (!self || !text || !alive(id))
        co_return;
    // Taken after the caption was confirmed, so cancelling the sheet leaves the switch and the
    // lifetime armed. runCaptured() takes them earlier.
    const auto [viewOnce, ttl] = m_composer->takeOneShotOptions();
    // 65,535 is the largest width or height a JPEG can state. The cap also brings a huge limit
    // into range before the conversion to int: 1e12 becomes 65,535.
    const int edge = int(std::min(limits.first, 65'535.0));
    QList<MediaBatchItem> items;
    for (const PickedFile& photo : photos) {
        const std::optional<qint64> size = lengthOf(photo.path);
        // This tests the size of the file on disk, before any scaling. A photo that is refused or
        // gone drops out and the others still go.
        if (!size || tooLarge(*size))
            continue;
        const bool gif = isGifFile(photo.name, photo.type);
        MediaBatchItem item;
        item.name = gif ? photo.name : jpegName(photo.name);
        item.mime = gif ? u"image/gif"_s : u"image/jpeg"_s;
        item.size = *size;
        const std::optional<QByteArray> own = photos.size() == 1 ? preview : std::nullopt;
        // Captures copies, and loadPhoto() takes its parameters by value, so loading does not
        // depend on this coroutine's locals. The list holds paths instead of the bytes of a whole
        // batch.
        item.load = [path = photo.path, own, gif, edge, quality = limits.second] {
            return loadPhoto(path, own, gif, edge, quality);
        };
        items.append(std::move(item));
    }
    if (items.isEmpty() || !alive(id))
        co_return;
    chat()->scrollToBottom();
    MediaBatchOptions options;
    options.msgTtlSec = ttl;
    options.viewOnce = viewOnce;
    // The reply is taken once nothing can stop the batch any more, so an abandoned pick leaves it
    // in place for the next message.
    options.reply = chat()->takeReply();
    auto sending = s->mediaSend().sendMediaBatch(*conversation(), std::move(items), *text, std::move(options));
    co_await std::move(sending);
}

QCoro::Task<> AttachFlow::attachFileFromDevice()
{
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    auto picking = pickFromComputer ? pickFromComputer(false) : pickFilesFromComputer(page(), false);
    const QList<PickedFile> picked = co_await std::move(picking);
    if (!self || picked.isEmpty() || !alive(id))
        co_return;
    try {
        auto sending = sendDeviceFiles(picked);
        co_await std::move(sending);
    } catch (const std::exception& e) {
        EventLog::instance().logError(u"attach_files", e);
        if (self)
            show(u"Could not attach files"_s, u"error"_s, kFailureMs);
    }
}

QCoro::Task<> AttachFlow::sendDeviceFiles(QList<PickedFile> files)
{
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    AppState* s = state();
    if (!s)
        co_return;
    QList<PickedFile> waiting;
    for (const PickedFile& file : files) {
        // Picked files are judged by name alone here. Videos go through the review in this loop;
        // the others wait for one shared caption.
        if (!isVideoFile(file.name)) {
            waiting.append(file);
            continue;
        }
        const std::optional<qint64> size = lengthOf(file.path);
        if (!size)
            continue;
        auto routing = largeItem(file.path, file.name, *size, true);
        const bool taken = co_await std::move(routing);
        if (!self || !alive(id))
            co_return;
        if (taken || tooLarge(*size))
            continue;
        const QString copy = scratchCopyPath(file.name);
        if (!QFile::copy(file.path, copy))
            throw std::runtime_error("copy failed");
        auto reviewing = attachPickedVideo(copy);
        co_await std::move(reviewing);
        if (!self || !alive(id))
            co_return;
    }
    if (waiting.isEmpty())
        co_return;
    std::optional<QByteArray> preview;
    if (waiting.size() == 1) {
        const PickedFile& only = waiting.first();
        const std::optional<qint64> size = lengthOf(only.path);
        // The size is tested before reading, so a very large file is not loaded into memory just
        // to find out whether it has a preview.
        if (size && *size <= s->relayMediaLimit()) {
            const std::optional<QByteArray> bytes = readWholeFile(only.path);
            if (bytes && (isStillImageFile(only.name) || isGifFile(only.name, std::nullopt, bytes)))
                preview = bytes;
        }
    }
    auto asking = caption(int(waiting.size()), false, preview);
    const std::optional<QString> text = co_await std::move(asking);
    if (!self || !text)
        co_return;
    // The chat is tested before each file, which is why it is not tested right after the caption.
    // Leaving the chat midway stops the remaining files; those already handed over are not
    // recalled.
    for (const PickedFile& file : waiting) {
        if (!alive(id))
            co_return;
        auto sending = sendOneFile(file, *text);
        co_await std::move(sending);
        if (!self)
            co_return;
    }
    if (alive(id))
        chat()->scrollToBottom();
}

QCoro::Task<> AttachFlow::sendOneFile(PickedFile file, QString caption)
{
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    const std::optional<qint64> size = lengthOf(file.path);
    if (!size)
        co_return;
    // The caption goes along because a large item is sent inside this call. The video loops pass
    // none, since their caption is asked for in the review path.
    auto routing = largeItem(file.path, file.name, *size, false, caption);
    const bool taken = co_await std::move(routing);
    if (!self || taken || !alive(id))
        co_return;
    const std::optional<QByteArray> bytes = readWholeFile(file.path);
    if (!bytes)
        throw std::runtime_error("read failed");
    // Measures the bytes actually read, as the file may have grown since lengthOf() looked at it.
    if (tooLarge(bytes->size()))
        co_return;
    MediaSendOptions options;
    options.caption = caption;
    options.reply = chat()->takeReply();
    const QString type = attachContentTypeForExt(attachExtOf(file.name));
    AppState* s = state();
    const Conversation to = *conversation();
    // GIFs are tested first, with the bytes as well as the name, and go out as image/gif whatever
    // type the extension gives. Pictures sent as files are passed on as read, without the photo
    // batch's scaling.
    if (isGifFile(file.name, std::nullopt, bytes)) {
        auto sending = s->mediaSend().sendImage(to, *bytes, u"image/gif"_s, file.name, std::move(options));
        co_await std::move(sending);
    } else if (isStillImageFile(file.name)) {
        auto sending = s->mediaSend().sendImage(to, *bytes, type, file.name, std::move(options));
        co_await std::move(sending);
    } else {
        auto sending = s->mediaSend().sendFile(to, *bytes, type, file.name, std::move(options));
        co_await std::move(sending);
    }
}

// More than a test: a true result has already shown the error, so callers just skip the item. With
// a relay limit of 25,000,000, a size of 24,995,904 passes and 24,995,905 is refused.
bool AttachFlow::tooLarge(qint64 size)
{
    if (size <= singleBlobLimit())
        return false;
    AppState* s = state();
    showError(tooLargeNotice(s ? s->relayMediaLimit() : 0, size));
    return true;
}

QCoro::Task<bool> AttachFlow::largeItem(QString path, QString name, qint64 size, bool isVideo, QString caption)
{
    // False leaves the item to the caller, who sends it as a single blob. Past this point the
    // answer is true, also for refusals, so that the caller does not try again.
    if (path.isEmpty() || size <= singleBlobLimit())
        co_return false;
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    AppState* s = state();
    if (size > s->largeMediaMaxBytes()) {
        showError(overCeilingNotice(size));
        co_return true;
    }
    if (!RelayProtocol::has(u"chunked_media"_s)) {
        showError(kNoChunkedNotice);
        co_return true;
    }
    QString type = attachContentTypeForExt(attachExtOf(name));
    // The extension may give no video type. Such a video is labelled video/mp4, so that it still
    // goes out with a video type.
    if (isVideo && !type.startsWith(u"video/"_s))
        type = u"video/mp4"_s;
    LargeItemOptions options;
    options.caption = caption;
    // Taken after both refusals, so a refused item does not use up the reply.
    options.reply = chat()->takeReply();
    auto sending = s->mediaSend().sendLargeItem(*conversation(), path, type, name, isVideo, std::move(options));
    co_await std::move(sending);
    // The send reports a refusal through the state instead of a result, so it is fetched here. If
    // the chat has changed meanwhile, it is not taken and not shown.
    if (self && alive(id)) {
        if (const std::optional<QString> refusal = state()->takeSendNotice())
            showError(*refusal);
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> AttachFlow::caption(int count, bool isVideo, std::optional<QByteArray> preview)
{
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    QString initial;
    // Each round shows the sheet with the last text. It ends when the text is empty, when the
    // check lets it pass, or when the user cancels or leaves.
    while (true) {
        auto asking = captionSheet ? captionSheet(count, isVideo, preview, initial)
                                   : showCaptionSheet(page(), count, isVideo, preview, initial);
        const std::optional<QString> text = co_await std::move(asking);
        if (!self || !text)
            co_return std::nullopt;
        // There is nothing to check in an empty caption, so the think-twice step is skipped.
        if (text->isEmpty())
            co_return text;
        AppState* s = state();
        auto checking = thinkTwice ? thinkTwice(*text)
                                   : (s ? velkani::thinkTwice(page(), *s, *text, u"caption"_s) : QCoro::Task<bool>());
        const bool go = co_await std::move(checking);
        if (!self)
            co_return std::nullopt;
        if (go)
            co_return text;
        if (!alive(id))
            co_return std::nullopt;
        initial = *text;
    }
}

// Takes over `path` and deletes it in the end, whether the video was sent, cancelled, failed, or
// never reviewed because no chat was open. The deletion uses just the coroutine's own copy of the
// path, so it also works once the flow object is gone.
QCoro::Task<> AttachFlow::attachPickedVideo(QString path)
{
    const QPointer<AttachFlow> self = this;
    if (alive(contactId())) {
        try {
            auto running = runPickedVideo(path);
            co_await std::move(running);
        } catch (const std::exception&) {
            if (self)
                show(u"Could not attach that video"_s, u"error"_s, kFailureMs);
        }
    }
    if (QFile::exists(path))
        QFile::remove(path);
}

QCoro::Task<> AttachFlow::runPickedVideo(QString path)
{
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    auto reviewing = review ? review(path) : showVideoReview(page(), path);
    const std::optional<QVariantMap> result = co_await std::move(reviewing);
    if (!self || !result || !alive(id))
        co_return;
    // sendCaptured() keeps its exceptions to itself, so a failed send still reaches the removal of
    // the cut below.
    auto sending = sendCaptured(*result);
    co_await std::move(sending);
    // A cut made in the review is a scratch file of its own.
    const QString sent = result->value(u"path"_s).toString();
    // When the review hands back the same path, the file belongs to attachPickedVideo(), which
    // deletes it after this returns.
    if (sent != path && QFile::exists(sent))
        QFile::remove(sent);
}

QCoro::Task<> AttachFlow::sendCaptured(QVariantMap result)
{
    const QPointer<AttachFlow> self = this;
    try {
        auto running = runCaptured(std::move(result));
        co_await std::move(running);
    } catch (const std::exception&) {
        if (self)
            show(u"Could not send that"_s, u"error"_s, kFailureMs);
    }
}

QCoro::Task<> AttachFlow::runCaptured(QVariantMap result)
{
    const QString path = result.value(u"path"_s).toString();
    if (path.isEmpty() || !m_composer)
        co_return;
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    const bool isVideo = result.value(u"isVideo"_s).toBool();
    // Both one-shot options are used up now, also when the caption is cancelled.
    const auto [armedViewOnce, ttl] = m_composer->takeOneShotOptions();
    // View-once holds if either side asked for it: the switch in the camera screen or the one
    // armed in the composer.
    const bool viewOnce = result.value(u"viewOnce"_s).toBool() || armedViewOnce;
    // For a photo these are also the bytes that get sent. A video has no preview and is passed on
    // by path, without being read here.
    const std::optional<QByteArray> preview = isVideo ? std::nullopt : readWholeFile(path);
    auto asking = caption(1, isVideo, preview);
    const std::optional<QString> text = co_await std::move(asking);
    if (!self || !text || !alive(id))
        co_return;
    MediaSendOptions options;
    options.caption = *text;
    options.msgTtlSec = ttl;
    options.viewOnce = viewOnce;
    AppState* s = state();
    const Conversation to = *conversation();
    if (isVideo) {
        options.reply = chat()->takeReply();
        QString type = attachContentTypeForExt(attachExtOf(path));
        if (!type.startsWith(u"video/"_s))
            type = u"video/mp4"_s;
        auto sending = s->mediaSend().sendVideo(to, path, type, std::move(options));
        co_await std::move(sending);
    } else {
        const std::optional<QByteArray> bytes = preview ? preview : readWholeFile(path);
        if (!bytes)
            throw std::runtime_error("read failed");
        if (tooLarge(bytes->size()))
            co_return;
        // The size test comes first, so a photo that is too large leaves the reply armed.
        options.reply = chat()->takeReply();
        auto sending = s->mediaSend().sendImage(to, *bytes, u"image/jpeg"_s, u"photo.jpg"_s, std::move(options));
        co_await std::move(sending);
    }
    if (self && alive(id))
        chat()->scrollToBottom();
}

QCoro::Task<> AttachFlow::attachCamera()
{
    const QPointer<AttachFlow> self = this;
    const QString id = contactId();
    try {
        auto opening = camera ? camera() : showCamera(page());
        const std::optional<QVariantMap> result = co_await std::move(opening);
        if (!self || !result)
            co_return;
        // The camera screen has reviewed the capture; what it hands on is a
        // scratch file, deleted once it has gone.
        const QString path = result->value(u"path"_s).toString();
        // If the chat changed while the camera was open the capture is not sent, but its file is
        // still deleted below.
        if (alive(id)) {
            auto sending = sendCaptured(*result);
            co_await std::move(sending);
        }
        if (QFile::exists(path))
            QFile::remove(path);
    } catch (const std::exception&) {
        if (self)
            show(u"Could not open camera"_s, u"error"_s, kFailureMs);
    }
}

} // namespace velkani
