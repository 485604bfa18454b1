/*
 * Feeds pictures of the stage to a video recorder while the hooks name a target path. A call to
 * sync compares that path with the capture's state and starts or ends it; once the recorder
 * accepts, a repeating timer renders and pushes frames. The coroutines may resume after the object
 * is gone, so they test a weak token after a wait before touching members.
 */
#include "app/screens/calls/group_stage_capture.h"

#include "app/platform/call_video.h"

#include <QPainter>

#include <exception>

namespace velkani {

GroupStageRecorder GroupStageRecorder::host()
{
    return { [](QString path, int width, int height) { return GroupCallVideo::start(path, width, height); },
        [](const QByteArray& rgba, int width, int height, qint64 ptsUs) {
            GroupCallVideo::pushFrame(rgba, width, height, ptsUs);
        } };
}

GroupStageCapture::GroupStageCapture(GroupStageCaptureHooks hooks, GroupStageRecorder recorder)
    : m_hooks(std::move(hooks)), m_recorder(std::move(recorder))
{
}

GroupStageCapture::~GroupStageCapture() = default;

void GroupStageCapture::sync()
{
    const std::optional<QString> target = m_hooks.target ? m_hooks.target() : std::nullopt;
    if (!target) {
        if (m_path || m_failed) {
            m_path.reset();
            m_failed = false;
            m_timer.reset();
        }
        return;
    }
    // A refusal also blocks later paths until sync has once found no target, which keeps repeated
    // calls from asking the recorder again and again.
    if (target == m_path || m_failed || target == m_starting)
        return;
    const QSize size = m_hooks.stageSize ? m_hooks.stageSize() : QSize();
    // A stage without a size is not a failure; a later sync may still start.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    auto starting = startCapture(*target, size);
    Q_UNUSED(starting);
}

QCoro::Task<> GroupStageCapture::startCapture(QString path, QSize size)
{
    const std::weak_ptr<const bool> life = m_life;
    m_starting = path;
    std::optional<QString> refusal;
    try {
        auto asking = m_recorder.start(path, size.width(), size.height());
        refusal = co_await std::move(asking);
    } catch (const std::exception&) {
        refusal = QStringLiteral("failed");
    }
    if (life.expired())
        co_return;
    m_starting.reset();
    // The target can change during the wait, and an answer for an old path must not start the
    // timer.
    if (!m_hooks.target || m_hooks.target() != path)
        co_return;
    if (refusal) {
        m_failed = true;
        co_return;
    }
    m_path = path;
    m_failed = false;
    m_frameSize = size;
    m_startedMs = Clock::instance().nowMs();
    if (m_hooks.confirmStarted)
        m_hooks.confirmStarted();
    m_timer.reset();
    arm();
}

void GroupStageCapture::arm()
{
    m_timer = Clock::instance().schedule(kFrameEvery, [this] {
        // The running call may not destroy itself, so it is parked here until the next firing
        // replaces it. This also frees the timer's place for arming again before the frame is
        // taken.
        m_spentTimer = std::move(m_timer);
        arm();
        auto capturing = captureFrame();
        Q_UNUSED(capturing);
    });
}

QCoro::Task<> GroupStageCapture::captureFrame()
{
    // A tick that comes while a frame is still rendering is skipped, so slow rendering does not
    // pile up frames.
    if (m_inFlight || !m_path || !m_hooks.target || m_hooks.target() != m_path)
        co_return;
    if (!m_hooks.recordingLive || !m_hooks.recordingLive())
        co_return;
    if (m_hooks.videoPresent && m_hooks.videoPresent() && m_hooks.noteCamera)
        m_hooks.noteCamera();
    if (!m_hooks.render)
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    const QString path = *m_path;
    m_inFlight = true;
    try {
        auto rendering = m_hooks.render();
        QImage image = co_await std::move(rendering);
        if (life.expired())
            co_return;
        // Frames keep the size the recorder was started with, even if the stage is resized.
        if (!image.isNull() && image.size() != m_frameSize)
            image = fitFrame(image, m_frameSize);
        const QImage rgba = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGBA8888);
        if (!rgba.isNull() && m_hooks.target() == path) {
            // Milliseconds since the start become microseconds: 2,500 ms gives 2,500,000. A clock
            // set back gives 0, not a negative time.
            const qint64 ptsUs = std::max<qint64>(0, (Clock::instance().nowMs() - m_startedMs) * 1000);
            QByteArray bytes;
            bytes.reserve(int(rgba.width() * rgba.height() * 4));
            for (int y = 0; y < rgba.height(); ++y)
                bytes.append(reinterpret_cast<const char*>(rgba.constScanLine(y)), rgba.width() * 4);
            m_recorder.pushFrame(bytes, rgba.width(), rgba.height(), ptsUs);
        }
    } catch (const std::exception&) {
        // A frame that cannot be rendered or pushed is dropped alone.
    }
    // The token is tested again because an exception from the wait skips the check above.
    if (!life.expired())
        m_inFlight = false;
}

QImage GroupStageCapture::fitFrame(const QImage& image, QSize size)
{
    QImage frame(size, QImage::Format_RGBA8888);
    frame.fill(Qt::black);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return frame;
    // An 800 × 600 image in a 1280 × 720 frame becomes 960 × 720, with 160 px of black on either
    // side.
    const QSize fitted = image.size().scaled(size, Qt::KeepAspectRatio);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(
        QRect(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted), image);
    return frame;
}

} // namespace velkani
