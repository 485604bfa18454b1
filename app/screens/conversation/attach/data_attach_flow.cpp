/*
 * Sends items picked from Data into the open chat. A request from the attach flow opens the
 * picker, and runPicks then works by kind: voice, files, videos and last photos, whatever order
 * they were picked in. Voice goes through a temporary plain copy, files go one by one under a
 * shared caption, videos pass through the review, and photos leave as one batch. The chat's id
 * taken at the start is checked again after waits, so a pick is not sent into another chat.
 */
#include "app/screens/conversation/attach/data_attach_flow.h"

#include "app/data/velkani_storage.h"
#include "app/media/attach_types.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/media_send/media_send_family.h"

#include <QFile>
#include <QSaveFile>

#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Keeps the picking order within the kind.
QList<DataItem> ofKind(const QList<DataItem>& picks, MediaKind kind)
{
    QList<DataItem> out;
    for (const DataItem& item : picks)
        if (item.message.mediaKind() == kind)
            out.append(item);
    return out;
}

} // namespace

DataAttachFlow::DataAttachFlow(QObject* parent) : QObject(parent)
{
}

void DataAttachFlow::setAttach(AttachFlow* attach)
{
    if (attach == m_attach)
        return;
    // Otherwise the former flow's requests would still open the picker here.
    if (m_attach)
        m_attach->disconnect(this);
    m_attach = attach;
    if (m_attach) {
        // The tab named here is only the one shown first; "docs" picks the documents tab and any
        // other text the media tab.
        connect(m_attach, &AttachFlow::fromDataRequested, this,
            [this](const QString& tab) { _attachFromData(tab == u"docs" ? DataTab::docs : DataTab::media); });
    }
    Q_EMIT attachChanged();
}

QCoro::Task<> DataAttachFlow::_attachFromData(DataTab first)
{
    // Both this object and the flow can go while the picker is open, so the coroutine watches them
    // through guarded pointers.
    const QPointer<DataAttachFlow> self = this;
    const QPointer<AttachFlow> flow = m_attach;
    ConversationController* chat = flow ? flow->chat() : nullptr;
    if (!chat || !chat->state())
        co_return;
    const QString id = flow->contactId();
    const QList<DataTab> tabs { DataTab::media, DataTab::voice, DataTab::docs };
    // When the pick hook is set it stands in for the sheet.
    auto asking = pick ? pick(tabs, first) : pickFromData(flow->composer()->view(), *chat->state(), tabs, first);
    const std::optional<QList<DataItem>> picks = co_await std::move(asking);
    if (!self || !flow || !picks || picks->isEmpty() || !flow->alive(id))
        co_return;
    try {
        // Items are sent as runPicks goes along, so an exception stops the rest but does not take
        // back those already sent.
        auto sending = runPicks(*picks, id);
        co_await std::move(sending);
    } catch (const std::exception&) {
        if (flow && flow->alive(id))
            flow->show(u"Could not attach media"_s, u"error"_s, AttachFlow::kFailureMs);
    }
}

// Gives nothing when the bytes cannot be had, the flow has gone or the size is over its limit. The
// callers skip that item and go on with the next.
QCoro::Task<std::optional<QByteArray>> DataAttachFlow::sendableBytes(DataItem item)
{
    const QPointer<AttachFlow> flow = m_attach;
    AppState* state = flow && flow->chat() ? flow->chat()->state() : nullptr;
    if (!state)
        co_return std::nullopt;
    auto fetching = state->media().ensureMediaBytes(item.convo, item.message);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    if (!bytes || !flow || flow->tooLarge(bytes->size()))
        co_return std::nullopt;
    co_return bytes;
}

QCoro::Task<> DataAttachFlow::runPicks(QList<DataItem> picks, QString id)
{
    const QPointer<AttachFlow> flow = m_attach;
    // The screen is still open on the chat: every step after a wait asks.
    auto alive = [&] { return flow && flow->alive(id); };
    AppState* state = flow->chat()->state();

    for (const DataItem& voice : ofKind(picks, MediaKind::voice)) {
        auto fetching = state->media().ensureMediaLocal(voice.convo, voice.message);
        const std::optional<QString> sealed = co_await std::move(fetching);
        if (!alive())
            co_return;
        // One voice message that cannot be fetched does not hold up the others.
        if (!sealed)
            continue;
        auto copying = VelkaniStorage::instance().tmpPlainCopy(*sealed, voice.message.mediaKey(), kVoiceCopyName);
        const std::optional<QString> copy = co_await std::move(copying);
        if (!copy)
            continue;
        // Tested after the copy is known to exist, so that a chat closed during the copying does
        // not leave the plain file behind.
        if (!alive()) {
            QFile::remove(*copy);
            co_return;
        }
        VoiceSendOptions options;
        options.contentType = voice.message.contentType().value_or(u"audio/mp4"_s);
        // Taken just before the send, so items skipped above do not use up the armed reply.
        options.reply = flow->chat()->takeReply();
        auto sending = state->mediaSend().sendVoice(*flow->chat()->conversation(), *copy, std::move(options));
        co_await std::move(sending);
        // The send removes the copy once sealed; one it refused is plain text on disk.
        if (QFile::exists(*copy))
            QFile::remove(*copy);
        if (!alive())
            co_return;
    }

    const QList<DataItem> files = ofKind(picks, MediaKind::file);
    if (!files.isEmpty()) {
        // Asked once for all the files and before their bytes are read, so the count includes
        // files that may still be skipped.
        auto asking = flow->caption(int(files.size()), false, std::nullopt);
        const std::optional<QString> caption = co_await std::move(asking);
        if (!alive())
            co_return;
        // A cancelled caption gives an empty list: the files are dropped, but the videos and
        // photos below still follow.
        for (const DataItem& item : caption ? files : QList<DataItem>()) {
            auto reading = sendableBytes(item);
            const std::optional<QByteArray> bytes = co_await std::move(reading);
            if (!alive())
                co_return;
            if (!bytes)
                continue;
            const QString name = item.message.mediaName().value_or(QString());
            const QString fileName = name.isEmpty() ? u"file"_s : name;
            MediaSendOptions options;
            options.caption = *caption;
            options.reply = flow->chat()->takeReply();
            // The message's own type wins; without one it is worked out from the extension, so
            // "report.pdf" is looked up by its ending.
            const QString type = item.message.contentType().value_or(attachContentTypeForExt(attachExtOf(fileName)));
            auto sending = state->mediaSend().sendFile(
                *flow->chat()->conversation(), *bytes, type, fileName, std::move(options));
            co_await std::move(sending);
            if (!alive())
                co_return;
        }
    }

    for (const DataItem& item : ofKind(picks, MediaKind::video)) {
        auto reading = sendableBytes(item);
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        if (!alive())
            co_return;
        if (!bytes)
            continue;
        const QString name = item.message.mediaName().value_or(QString());
        // The review takes a path, so the bytes must be on disk first. QSaveFile puts the file
        // under its name only at commit, so a partial write does not appear there.
        QSaveFile scratch(AttachFlow::scratchCopyPath(name.isEmpty() ? u"video.mp4"_s : name));
        if (!scratch.open(QIODevice::WriteOnly) || scratch.write(*bytes) != bytes->size() || !scratch.commit())
            throw std::runtime_error("scratch copy failed");
        // Waited for before the next video, so the reviews come one at a time.
        auto reviewing = flow->attachPickedVideo(scratch.fileName());
        co_await std::move(reviewing);
        if (!alive())
            co_return;
    }

    // The bytes are gathered before the caption is asked, so the sheet counts only what can be
    // sent: of three picks with one too large, it shows two. A single photo is also given as the
    // preview.
    QList<std::pair<QString, QByteArray>> photos;
    for (const DataItem& item : ofKind(picks, MediaKind::image)) {
        auto reading = sendableBytes(item);
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        if (!alive())
            co_return;
        const QString name = item.message.mediaName().value_or(QString());
        if (bytes)
            photos.append({ name.isEmpty() ? u"photo.jpg"_s : name, *bytes });
    }
    if (photos.isEmpty())
        co_return;
    auto asking = flow->caption(
        int(photos.size()), false, photos.size() == 1 ? std::optional(photos.first().second) : std::nullopt);
    const std::optional<QString> caption = co_await std::move(asking);
    // Nothing follows the photos, so cancelling the caption ends the run here.
    if (!caption || !alive())
        co_return;
    // Taken only after the caption is confirmed, so a cancelled sheet leaves the composer's
    // one-shot options alone.
    const auto [viewOnce, ttl] = flow->composer()->takeOneShotOptions();
    QList<MediaBatchItem> items;
    for (const auto& [name, bytes] : photos) {
        MediaBatchItem item;
        item.name = name;
        item.mime = isGifFile(name, std::nullopt, bytes) ? u"image/gif"_s : u"image/jpeg"_s;
        item.size = bytes.size();
        // The lambda holds its own QByteArray, so loading does not depend on the photos list; the
        // copy shares the data rather than duplicating it.
        item.load = [bytes = bytes]() -> QCoro::Task<QByteArray> { co_return bytes; };
        items.append(std::move(item));
    }
    ConversationController* chat = flow->chat();
    chat->scrollToBottom();
    MediaBatchOptions options;
    // Values below 1 become -1: 0 gives -1, while 30 stays 30.
    options.msgTtlSec = ttl < 1 ? -1 : ttl;
    options.viewOnce = viewOnce;
    options.reply = chat->takeReply();
    auto sending
        = state->mediaSend().sendMediaBatch(*chat->conversation(), std::move(items), *caption, std::move(options));
    co_await std::move(sending);
}

} // namespace velkani
