/*
 * Shrinks a video frame into a small JPEG text for the wire, and runs poster jobs for stored
 * videos one after another. The first path is static and stateless: the frame goes to a worker,
 * comes back as JPEG bytes and is encoded as base64. The second remembers the media paths already
 * asked for and hands its jobs to a shared queue. Failures on either path are logged and do not
 * reach the caller.
 */
#include "app/state/media_send/video_posters.h"

#include "app/diag/event_log.h"
#include "app/util/worker.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Runs on a worker: the first ladder step's JPEG within the cap; empty when
// the frame cannot be decoded or nothing fits.
QByteArray wireJpeg(const QByteArray& frame)
{
    const QImage image = QImage::fromData(frame);
    if (image.isNull())
        return {};
    QImage sized;
    for (const VideoPosters::Step& step : VideoPosters::kLadder) {
        const int width = std::min(image.width(), step.maxWidth);
        // Scales only when the width changes, and from the decoded frame rather than the previous
        // step. A frame 1280 wide is scaled to 320 once for qualities 55 and 40, then to 240 and
        // 160; one 200 wide is used as it is until the 160 step.
        if (sized.width() != width)
            sized = width == image.width() ? image : image.scaledToWidth(width, Qt::SmoothTransformation);
        QByteArray jpeg;
        QBuffer out(&jpeg);
        if (!out.open(QIODevice::WriteOnly) || !sized.save(&out, "JPEG", step.quality))
            return {};
        if (jpeg.size() <= VideoPosters::kWireMaxBytes)
            return jpeg;
    }
    return {};
}

} // namespace

VideoPosters::VideoPosters(PosterHooks hooks) : m_hooks(std::move(hooks))
{
}

QCoro::Task<std::optional<QString>> VideoPosters::wirePosterFrom(QByteArray frame)
{
    QByteArray jpeg;
    try {
        auto making = runOnWorker([frame = std::move(frame)] { return wireJpeg(frame); });
        jpeg = co_await std::move(making);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"wire_poster_failed", EventLog::errorType(error));
    }
    // An exception on the worker leaves the bytes empty, so it ends here like an undecodable
    // frame. At the cap, 24,576 bytes become 32,768 base64 characters.
    if (jpeg.isEmpty() || jpeg.size() > kWireMaxBytes)
        co_return std::nullopt;
    const QString text = QString::fromLatin1(jpeg.toBase64());
    co_return text;
}

QCoro::Task<> VideoPosters::ensureVideoPoster(Message message)
{
    const std::optional<QString> path = message.mediaPath();
    if (!path || path->isEmpty() || message.viewOnce() || message.mediaKind() != MediaKind::video
        || m_queuedPaths.contains(*path))
        co_return;
    // Marked before the first suspension, so a second request made while the job waits returns at
    // once. The path is not taken out after a failure, so this object does not try it again.
    m_queuedPaths.insert(*path);
    // Held here, so the queue outlives this family while the job runs.
    const std::shared_ptr<SessionQueue> queue = m_queue;
    // The job owns copies of the hook and the message and does not capture this, since it may run
    // after the object is gone.
    std::function<QCoro::Task<>()> job = [make = m_hooks.makePoster, message] { return make(message); };
    try {
        auto running = queue->run<void>(u"posters"_s, std::move(job));
        co_await std::move(running);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"poster_failed", EventLog::errorType(error));
    }
}

} // namespace velkani
