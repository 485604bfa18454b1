#pragma once

// The group call screen's stage as the video of this device's recording:
// while the state names a capture target, the stage is rendered five times
// a second at one image pixel per logical pixel, fitted to the size fixed
// at the start (black bars where the aspect differs) and handed to the
// group call video recorder with its time from the start. A paused
// recording pushes nothing; a refused start is not tried again until the
// target clears. At most one frame is in flight; a late one is dropped.
// On this desktop the recorder answers "unsupported" and the state names
// no target, so group recordings are audio only. Main thread only.

#include "app/util/clock.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// The native group call video recorder.
struct GroupStageRecorder {
    // None when it started writing `path`, else why not.
    std::function<QCoro::Task<std::optional<QString>>(QString path, int width, int height)> start;
    std::function<void(const QByteArray& rgba, int width, int height, qint64 ptsUs)> pushFrame;

    // The host's recorder (GroupCallVideo).
    static GroupStageRecorder host();
};

struct GroupStageCaptureHooks {
    // The state's capture target: a path while a recording with video runs.
    std::function<std::optional<QString>()> target;
    // This device records and the recording is not paused.
    std::function<bool()> recordingLive;
    // My camera or some member's video is on.
    std::function<bool()> videoPresent;
    // The stage's size in logical pixels; empty while it is not laid out.
    std::function<QSize()> stageSize;
    // The stage rendered at ratio 1; a null image when it cannot be.
    std::function<QCoro::Task<QImage>()> render;
    // The capture started; the state keeps its start time.
    std::function<void()> confirmStarted;
    // Some video was present during the recording.
    std::function<void()> noteCamera;
};

class GroupStageCapture {
public:
    static constexpr std::chrono::milliseconds kFrameEvery { 200 };

    GroupStageCapture(GroupStageCaptureHooks hooks, GroupStageRecorder recorder);
    ~GroupStageCapture();

    // After every change of the screen: starts, or ends, by the target.
    void sync();

    bool capturing() const { return m_path.has_value(); }
    bool failed() const { return m_failed; }

    // `image` scaled to fit inside `size` keeping its aspect, centred on black.
    static QImage fitFrame(const QImage& image, QSize size);

private:
    QCoro::Task<> startCapture(QString path, QSize size);
    void arm();
    QCoro::Task<> captureFrame();

    GroupStageCaptureHooks m_hooks;
    GroupStageRecorder m_recorder;
    std::optional<QString> m_path;
    // The target whose start is awaited; one start per target.
    std::optional<QString> m_starting;
    bool m_failed = false;
    bool m_inFlight = false;
    QSize m_frameSize;
    qint64 m_startedMs = 0;
    std::unique_ptr<ScheduledCall> m_timer;
    // Kept after it fired: a call may not be destroyed from inside itself.
    std::unique_ptr<ScheduledCall> m_spentTimer;
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
