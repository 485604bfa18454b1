/*
 * Runs the live half of the camera screen: it opens a camera, switches between cameras, takes
 * photos and records clips held to a time limit. start() goes either to the review of a given file
 * or to boot(), which lists the cameras and has open() start one; a capture then goes to
 * enterReview(), or straight to finish() when a prompt is set. The steps are coroutines that can
 * outlive the controller, so they check a QPointer to it before touching members after a wait.
 * m_busy, m_recording and the review file decide which actions are accepted.
 */
#include "app/screens/camera/camera_capture_controller.h"

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/screens/camera/camera_capture_policy.h"
#include "app/state/app_scope.h"

#include <QDir>
#include <QFile>
#include <QVideoSink>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

// Minutes are not folded into hours: 65 gives "1:05" and 3600 gives "60:00". Expects a value of 0
// or more.
QString minutesAndSeconds(qint64 seconds)
{
    return QString::number(seconds / 60) + u':' + QString::number(seconds % 60).rightJustified(2, u'0');
}

// Keeps the order of `cameras`, so an index the policy finds in the result also fits m_cameras.
QList<LensDirection> lensesOf(const QList<gst::CameraDescription>& cameras)
{
    QList<LensDirection> lenses;
    for (const gst::CameraDescription& camera : cameras)
        lenses.append(camera.lens);
    return lenses;
}

// Reads the sink through the property system, so the output's C++ type need not be known. No
// output, or one without such a property, gives null.
QVideoSink* sinkOf(QObject* output)
{
    return output ? output->property("videoSink").value<QVideoSink*>() : nullptr;
}

// The private temporary folder, where captures live; without one nothing
// is captured (never into the shared temporary folder).
QString captureFolder()
{
    const std::optional<QString> folder = VelkaniStorage::instance().dirFor(u"tmp");
    // mkpath also succeeds when the folder is already there. Callers run this inside their try
    // block, so the exception ends that capture only.
    if (!folder || !QDir().mkpath(*folder))
        throw std::runtime_error("no private folder for captures");
    return *folder;
}

} // namespace

CameraCaptureController::CameraCaptureController(QObject* parent) : QObject(parent)
{
}

CameraCaptureController::~CameraCaptureController()
{
    // The scheduled calls hold a bare `this`, so they go before the player and the camera.
    m_limitCall.reset();
    m_pillTick.reset();
    disposePlayer();
    disposeCamera();
}

std::chrono::seconds CameraCaptureController::videoLimit(bool stateInScope)
{
    return stateInScope ? 3600s : 60s;
}

// Both times are cut to whole seconds before subtracting, so the two parts add up to the limit.
// With 65400 ms elapsed of 3600000 ms: 65 s and 3600 - 65 = 3535 s, giving "1:05 · 58:55 left".
QString CameraCaptureController::recPillText(qint64 elapsedMs, std::optional<qint64> limitMs)
{
    const qint64 elapsed = std::max<qint64>(0, elapsedMs / 1000);
    QString text = minutesAndSeconds(elapsed);
    if (limitMs) {
        const qint64 limit = *limitMs / 1000;
        // Past the limit this stays at "0:00 left". std::clamp needs its lower bound not above the
        // upper one, so a limit must not be negative.
        text += u" · "_s + minutesAndSeconds(std::clamp<qint64>(limit - elapsed, 0, limit)) + u" left"_s;
    }
    return text;
}

void CameraCaptureController::setPreviewOutput(QObject* output)
{
    if (output == m_previewOutput)
        return;
    m_previewOutput = output;
    // The output may arrive before or after the camera; open() attaches again for the case where
    // it came first.
    attachPreview();
    Q_EMIT inputsChanged();
}

void CameraCaptureController::attachPreview()
{
    // m_previewOutput turns null when the item is destroyed, and the camera is then given a null
    // sink.
    if (m_camera)
        m_camera->setPreviewSink(sinkOf(m_previewOutput));
}

// Worked out from the clock on every read, so pillChanged() only has to make the binding read
// again.
QString CameraCaptureController::pillText() const
{
    if (!m_recording)
        return {};
    return recPillText(Clock::instance().nowMs() - m_recordingStartedMs, m_recordingLimit.count());
}

void CameraCaptureController::showError(const QString& text)
{
    m_errorText = text;
    m_opening = false;
    Q_EMIT changed();
}

void CameraCaptureController::finish(const QVariant& result)
{
    // The first result wins: closing the screen while sendNow() still waits for a cut must not
    // lead to a second finished().
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(result);
}

// A review path is taken to be a video. The tasks are dropped here and run on by themselves, as
// QCoro starts a task at once and does not cancel it with its handle.
void CameraCaptureController::start()
{
    if (!m_reviewPath.isEmpty()) {
        enterReview(m_reviewPath, true);
        return;
    }
    boot();
}

QCoro::Task<> CameraCaptureController::boot()
{
    const QPointer<CameraCaptureController> self = this;
    try {
        m_cameras = gst::availableCameras();
        if (m_cameras.isEmpty()) {
            showError(u"No camera available"_s);
            co_return;
        }
        const LensDirection wanted
            = !m_prompt.isEmpty() || m_frontCameraFirst ? LensDirection::front : LensDirection::back;
        // With no camera facing the wanted way the policy gives -1, which becomes 0, the first
        // camera; the list is known not to be empty here.
        const int index = std::max(0, CameraCapturePolicy::primaryCameraIndex(lensesOf(m_cameras), wanted));
        auto opening = open(index);
        co_await std::move(opening);
    } catch (const std::exception&) {
        if (self)
            showError(u"Could not open the camera"_s);
    }
}

void CameraCaptureController::disposeCamera()
{
    // Taken out of the state first, so nothing reaches it while it goes.
    std::unique_ptr<gst::GstCamera> old = std::move(m_camera);
    // `old` is destroyed on return, by then cut off from the preview.
    if (old)
        old->setPreviewSink(nullptr);
}

// Lets go of the present camera, then starts the new one as a local and stores it only once it has
// initialized, so m_camera stays null during the wait. Gives null when starting fails or another
// camera took the place meanwhile. `index` must lie within m_cameras.
QCoro::Task<gst::GstCamera*> CameraCaptureController::open(int index)
{
    const QPointer<CameraCaptureController> self = this;
    if (m_camera) {
        disposeCamera();
        Q_EMIT changed();
    }
    auto made = std::make_unique<gst::GstCamera>(m_cameras.at(index));
    const QPointer<gst::GstCamera> candidate = made.get();
    try {
        auto starting = made->initialize();
        co_await std::move(starting);
    } catch (const std::exception&) {
        made.reset();
        if (self)
            showError(u"Could not start the camera"_s);
        co_return nullptr;
    }
    // Gone, or overtaken by a newer camera: this one is not kept.
    if (!self || m_camera)
        co_return nullptr;
    m_camera = std::move(made);
    m_cameraIndex = index;
    m_opening = false;
    m_errorText.clear();
    attachPreview();
    Q_EMIT changed();
    // Slots on changed() may replace the camera or destroy the controller. `candidate` is null
    // once its camera is gone, so testing it first keeps m_camera from being read on a destroyed
    // controller.
    co_return candidate&& candidate == m_camera.get() && m_camera->initialized() ? m_camera.get() : nullptr;
}

void CameraCaptureController::flip()
{
    flipNow();
}

// Points the running camera at the other device first, and opens a new one only when that throws.
// m_busy stays set through both, which holds off photos, clips and further flips.
QCoro::Task<> CameraCaptureController::flipNow()
{
    if (m_cameras.size() < 2 || m_recording || m_busy || !m_camera)
        co_return;
    const int target = CameraCapturePolicy::flipTargetIndex(lensesOf(m_cameras), m_cameraIndex);
    if (target == m_cameraIndex)
        co_return;
    const QPointer<CameraCaptureController> self = this;
    const QPointer<gst::GstCamera> camera = m_camera.get();
    m_busy = true;
    Q_EMIT changed();
    bool failed = false;
    try {
        auto pointing = m_camera->setDescription(m_cameras.at(target));
        co_await std::move(pointing);
        // The index moves only if the camera that was asked is still the one held; otherwise it
        // would name a device that is not in use.
        if (self && camera && camera == m_camera.get() && camera->initialized())
            m_cameraIndex = target;
    } catch (const std::exception&) {
        failed = self && camera && camera == m_camera.get();
    }
    // co_await is not allowed inside a catch block, so the failure is carried out in a flag and
    // handled here.
    if (failed) {
        auto reopening = open(target);
        co_await std::move(reopening);
    }
    if (self) {
        m_busy = false;
        attachPreview();
        Q_EMIT changed();
    }
}

void CameraCaptureController::takePhoto()
{
    takePhotoNow();
}

QCoro::Task<> CameraCaptureController::takePhotoNow()
{
    // takingPicture() turns away a second press while the first photo is still being written.
    if (reviewing() || m_recording || m_busy || !m_camera || !m_camera->initialized() || m_camera->takingPicture())
        co_return;
    const QPointer<CameraCaptureController> self = this;
    QString path;
    try {
        auto taking = m_camera->takePicture(captureFolder());
        path = co_await std::move(taking);
    } catch (const std::exception&) {
        // The live view stays; nothing is said.
        co_return;
    }
    if (!self)
        co_return;
    EventLog::instance().log(u"media", u"cam_photo");
    // With a prompt set there is no review: the photo is the result at once.
    if (!m_prompt.isEmpty()) {
        finish(QVariantMap { { u"path"_s, path }, { u"isVideo"_s, false }, { u"viewOnce"_s, false } });
        co_return;
    }
    auto reviewing = enterReview(path, false);
    co_await std::move(reviewing);
}

void CameraCaptureController::toggleVideo()
{
    if (reviewing() || !m_prompt.isEmpty() || m_busy)
        return;
    if (m_recording)
        stopVideo();
    else
        startVideo();
}

QCoro::Task<> CameraCaptureController::startVideo()
{
    if (!m_camera || !m_camera->initialized() || m_camera->recordingVideo())
        co_return;
    // Read once per clip, so the scheduled stop and the pill keep to the same limit even if the
    // state changes during recording.
    const std::chrono::milliseconds limit = videoLimit(AppScope::instance().state() != nullptr);
    try {
        const QString path = QDir(captureFolder()).filePath(u"clip_%1.mp4"_s.arg(Clock::instance().nowMs()));
        m_camera->startVideoRecording(path);
    } catch (const std::exception&) {
        m_busy = false;
        Q_EMIT changed();
        EventLog::instance().log(u"media", u"cam_video_fail", Json { { "at", "start" } });
        co_return;
    }
    EventLog::instance().log(u"media", u"cam_video_start");
    m_busy = false;
    m_recording = true;
    m_recordingStartedMs = Clock::instance().nowMs();
    m_recordingLimit = limit;
    m_limitCall = Clock::instance().schedule(limit, [this] {
        // stopVideo() resets m_limitCall; without this move that would destroy the call from
        // inside itself.
        m_firing = std::move(m_limitCall);
        if (m_recording)
            stopVideo();
    });
    armPillTick();
    Q_EMIT changed();
    Q_EMIT pillChanged();
}

// Each call fires once and arms the next, a second apart, for as long as a clip is being recorded.
// Arming overwrites m_pillTick, so the running call is moved to m_firing first.
void CameraCaptureController::armPillTick()
{
    m_pillTick = Clock::instance().schedule(1s, [this] {
        m_firing = std::move(m_pillTick);
        Q_EMIT pillChanged();
        if (m_recording)
            armPillTick();
    });
}

QCoro::Task<> CameraCaptureController::stopVideo()
{
    // Dropped before anything else, so the limit cannot ask for a second stop during the wait
    // below.
    m_limitCall.reset();
    m_pillTick.reset();
    // The camera has no clip under way, so there is no file to wait for and only the state is put
    // right.
    if (!m_camera || !m_camera->recordingVideo()) {
        m_recording = false;
        Q_EMIT changed();
        co_return;
    }
    const QPointer<CameraCaptureController> self = this;
    // Measured before the wait, so the time spent finishing the file does not count towards the
    // clip's length.
    const qint64 elapsed = m_recordingStartedMs ? Clock::instance().nowMs() - m_recordingStartedMs : 0;
    m_recording = false;
    Q_EMIT changed();
    Q_EMIT pillChanged();
    QString path;
    try {
        auto stopping = m_camera->stopVideoRecording();
        path = co_await std::move(stopping);
    } catch (const std::exception&) {
        EventLog::instance().log(u"media", u"cam_video_fail", Json { { "at", "stop" } });
        co_return;
    }
    EventLog::instance().log(u"media", u"cam_video_stop", Json { { "ms", elapsed } });
    // A clip of 399 ms is deleted and one of 400 ms is kept. A clip whose controller is gone is
    // deleted too, as nobody is left to show it.
    if (!self || elapsed < kShortestClip.count()) {
        QFile::remove(path);
        co_return;
    }
    auto reviewing = enterReview(path, true);
    co_await std::move(reviewing);
}

void CameraCaptureController::close()
{
    if (!m_recording)
        finish(QVariant());
}

// Leaving the review of a capture goes back to the live view; with a review path, discardReview()
// closes the screen.
void CameraCaptureController::escape()
{
    if (reviewing())
        discardReview();
    else
        close();
}

} // namespace velkani
