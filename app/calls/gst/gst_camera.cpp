/*
 * Lists cameras and runs one of them through GStreamer for preview, stills and clips. onSample
 * gets each frame on a streaming thread, copies it into the clip pipeline while one is recording,
 * and posts it on to become m_latest, which the preview and takePicture use. Recording is a second
 * pipeline fed through m_recorderIn, which m_recorderMutex guards against the streaming thread.
 * initialize must have succeeded before stills or clips. The waits are polling coroutines that
 * check after each sleep whether the camera still exists.
 */
#include "app/calls/gst/gst_camera.h"

#include "app/calls/gst/gst_error.h"
#include "app/calls/gst/gst_settings.h"
#include "app/calls/gst/gst_video_frames.h"
#include "app/util/clock.h"

#include <QDir>
#include <QImage>
#include <QVideoSink>

#include <gst/app/gstappsink.h>

#include <chrono>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::gst {

namespace {

// The "high" picture: every camera is scaled (with borders where its shape
// differs) to one size, so preview, stills and clips agree.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 30;
constexpr auto kFirstFrameWait = 5s;
constexpr auto kClipEndWait = 10s;
constexpr auto kPoll = 20ms;

// The elements named in the pipeline descriptions below. One added there belongs here too, so that
// its absence is reported by name and not as a refused pipeline. Both sources are required,
// whichever is used.
constexpr const char* kCameraElements[] = { "v4l2src", "videotestsrc", "videoconvert", "videoscale", "videorate",
    "appsink", "appsrc", "openh264enc", "h264parse", "mp4mux", "filesink" };

void requireCameraElements()
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error)
            g_error_free(error);
        throw GstMissing("gstreamer");
    }
    for (const char* element : kCameraElements) {
        ObjectPtr<GstElementFactory> factory(gst_element_factory_find(element));
        if (!factory)
            throw GstMissing(element);
    }
}

// Shared by the camera pipeline's output and the clip's appsrc. They must agree, because onSample
// hands over bare buffers without caps.
QString rawCaps()
{
    return u"video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1,pixel-aspect-ratio=1/1"_s.arg(kWidth)
        .arg(kHeight)
        .arg(kFrameRate);
}

LensDirection lensOfWord(const QString& word)
{
    if (word == u"front")
        return LensDirection::front;
    if (word == u"back")
        return LensDirection::back;
    // Any other word, including a misspelt one, counts as external.
    return LensDirection::external;
}

// Each entry is a lens word, for a test pattern facing that way, or a
// lens word, a colon and a Video4Linux device path, for that device.
// A pipeline of our own fixed description; throws GstRefused naming `what`.
ObjectPtr<GstElement> launchPipeline(const QString& description, const char* what)
{
    GError* error = nullptr;
    GstElement* parsed = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        g_error_free(error);
        // A parse can fail and still return a partial pipeline, which has to be freed here.
        if (parsed)
            gst_object_unref(parsed);
        throw GstRefused(what);
    }
    // The parsed element comes with a floating reference; sinking it makes the handle its owner.
    return ObjectPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(parsed)));
}

// Frees the hook a GStreamer callback was given.
void freeCameraHook(gpointer data)
{
    delete static_cast<Hook<GstCamera>*>(data);
}

QList<CameraDescription> testCameras()
{
    // The default gives a front camera with pattern 0 and a back camera with pattern 10.
    const QString listed = qEnvironmentVariable("VELKANI_TEST_CAMERAS", u"front,back"_s);
    QList<CameraDescription> cameras;
    int pattern = 0;
    for (const QString& entry : listed.split(u',', Qt::SkipEmptyParts)) {
        const QString lens = entry.section(u':', 0, 0).trimmed();
        // Everything after the first colon, so "back:/dev/video2" gives /dev/video2. Without a
        // colon it is empty, and build then uses the test source.
        const QString device = entry.section(u':', 1);
        cameras.append({ u"Test camera (%1)"_s.arg(lens), lensOfWord(lens), device, pattern });
        // Colour bars, then rings, then a moving ball: each camera looks
        // different.
        pattern = pattern == 0 ? 10 : pattern == 10 ? 18 : 0;
    }
    return cameras;
}

QList<CameraDescription> deviceCameras()
{
    QList<CameraDescription> cameras;
    ObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    if (!gst_device_monitor_start(monitor.get()))
        return cameras;
    GList* found = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = found; item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        StructurePtr properties(gst_device_get_properties(device));
        // The path may be under either property name. A device with neither is left out, as build
        // could not open it.
        const gchar* path = properties ? gst_structure_get_string(properties.get(), "api.v4l2.path") : nullptr;
        if (!path && properties)
            path = gst_structure_get_string(properties.get(), "device.path");
        if (!path)
            continue;
        GString name(gst_device_get_display_name(device));
        // Video4Linux does not say which way a camera faces: desktop
        // cameras are external ones.
        cameras.append({ QString::fromUtf8(name.get()), LensDirection::external, QString::fromUtf8(path), 0 });
    }
    // The list holds a reference to each device, so both the devices and the list are freed.
    g_list_free_full(found, gst_object_unref);
    gst_device_monitor_stop(monitor.get());
    // Sorting by path makes the order independent of how the monitor found the devices.
    std::sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a.device < b.device; });
    return cameras;
}

} // namespace

QList<CameraDescription> availableCameras()
{
    requireCameraElements();
    return GstEngineSettings::fromEnvironment().testSources ? testCameras() : deviceCameras();
}

GstCamera::GstCamera(CameraDescription camera)
    : m_camera(std::move(camera)), m_guard(std::make_shared<MainThreadGuard>(this))
{
}

// Both pipelines are stopped while the members that onSample uses, such as the mutex, still exist.
GstCamera::~GstCamera()
{
    m_guard->clear();
    stopRecorder();
    release();
}

void GstCamera::setPreviewSink(QVideoSink* sink)
{
    m_sink = sink;
    // Shows the last frame at once, so a newly set preview is not blank until the next one
    // arrives.
    if (m_sink && m_latest.isValid())
        m_sink->setVideoFrame(m_latest);
}

void GstCamera::build()
{
    requireCameraElements();
    const QString source = m_camera.device.isEmpty() ? u"videotestsrc is-live=true name=src"_s : u"v4l2src name=src"_s;
    // A single-buffer queue that drops old frames keeps the picture current when the consumer is
    // slow, and sync=false hands frames over without waiting for their display time.
    const QString description = source
        + u" ! videoconvert ! videoscale add-borders=true ! videorate ! %1 ! appsink name=frames max-buffers=1 drop=true sync=false"_s
              .arg(rawCaps());
    m_pipeline = launchPipeline(description, "camera pipeline");
    ObjectPtr<GstElement> src(gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "src"));
    // The device path is set as a value, never parsed into the pipeline.
    if (m_camera.device.isEmpty())
        g_object_set(src.get(), "pattern", m_camera.pattern, nullptr);
    else
        g_object_set(src.get(), "device", m_camera.device.toUtf8().constData(), nullptr);
    ObjectPtr<GstElement> frames(gst_bin_get_by_name(GST_BIN(m_pipeline.get()), "frames"));
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = &GstCamera::onSample;
    // The sink owns the hook and frees it through freeCameraHook when it lets go of the callbacks.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(frames.get()), &callbacks, new Hook<GstCamera> { m_guard, this }, freeCameraHook);
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        release();
        throw GstRefused("camera did not start");
    }
}

void GstCamera::release()
{
    // Nothing to do without a pipeline, so it can follow a failed start or an earlier release.
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    m_pipeline.reset();
    m_initialized = false;
    // initialize takes a valid m_latest as proof that the camera delivers, so an old frame must
    // not stay behind.
    m_latest = {};
}

QCoro::Task<> GstCamera::initialize()
{
    // The owner may delete the camera during a sleep. The pointer then turns null, and the
    // coroutine ends without touching any member.
    const QPointer<GstCamera> self = this;
    build();
    // Polled rather than awaited as a signal: frames keep coming while the
    // wait ends.
    const auto giveUp = std::chrono::steady_clock::now() + kFirstFrameWait;
    while (!m_latest.isValid() && std::chrono::steady_clock::now() < giveUp) {
        auto waiting = QCoro::sleepFor(kPoll);
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    // Starting the pipeline does not prove that pictures come. After 5 s without one it is
    // released, so a later initialize builds it anew.
    if (!m_latest.isValid()) {
        release();
        throw GstRefused("camera shows nothing");
    }
    m_initialized = true;
}

GstFlowReturn GstCamera::onSample(GstAppSink* sink, gpointer data)
{
    auto* hook = static_cast<Hook<GstCamera>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    {
        // Held over the push, so stopVideoRecording cannot drop the appsrc between the check and
        // its use.
        std::lock_guard lock(hook->self->m_recorderMutex);
        if (GstAppSrc* in = hook->self->m_recorderIn) {
            // The copy has its own timestamps, so clearing them leaves the camera's buffer as it
            // was. With none set, the appsrc stamps the frame with the clip's own running time,
            // and the clip does not begin at the camera's age.
            GstBuffer* copy = gst_buffer_copy(gst_sample_get_buffer(sample));
            GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
            gst_app_src_push_buffer(in, copy);
        }
    }
    QVideoFrame frame = videoFrameOf(sample);
    gst_sample_unref(sample);
    // The streaming thread leaves m_latest and the preview sink to the posted function.
    hook->post([frame = std::move(frame)](GstCamera* self) {
        self->m_latest = frame;
        if (self->m_sink)
            self->m_sink->setVideoFrame(frame);
    });
    return GST_FLOW_OK;
}

QCoro::Task<QString> GstCamera::takePicture(QString folder)
{
    if (!m_initialized || !m_latest.isValid())
        throw GstRefused("camera not ready");
    m_takingPicture = true;
    const QImage picture = m_latest.toImage();
    static int taken = 0;
    // The running number keeps two pictures taken in the same millisecond from sharing a name.
    const QString path = QDir(folder).filePath(u"capture_%1_%2.jpg"_s.arg(Clock::instance().nowMs()).arg(++taken));
    const bool saved = !picture.isNull() && picture.save(path, "JPEG", 90);
    m_takingPicture = false;
    if (!saved)
        throw GstRefused("picture not written");
    co_return path;
}

void GstCamera::startVideoRecording(QString path)
{
    // One clip at a time: m_recorder stays set until stopRecorder has run.
    if (!m_initialized || m_recorder)
        throw GstRefused("camera not ready to record");
    const QString description
        = u"appsrc name=in is-live=true format=time do-timestamp=true caps=%1 ! videoconvert ! openh264enc ! "
          "h264parse ! mp4mux ! filesink name=out"_s.arg(rawCaps());
    ObjectPtr<GstElement> recorder = launchPipeline(description, "clip pipeline");
    ObjectPtr<GstElement> out(gst_bin_get_by_name(GST_BIN(recorder.get()), "out"));
    // Set as a property, so spaces or an exclamation mark in the path are not read as pipeline
    // syntax.
    g_object_set(out.get(), "location", path.toUtf8().constData(), nullptr);
    ObjectPtr<GstBus> bus(gst_element_get_bus(recorder.get()));
    gst_bus_set_sync_handler(
        bus.get(), &GstCamera::onRecorderBus, new Hook<GstCamera> { m_guard, this }, freeCameraHook);
    if (gst_element_set_state(recorder.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(recorder.get(), GST_STATE_NULL);
        throw GstRefused("clip did not start");
    }
    // The recorder is published only once it has started, and from here on onSample feeds it. A
    // failed start leaves m_recorder null, so another try is possible.
    std::lock_guard lock(m_recorderMutex);
    m_recordingEnd.reset();
    // The lookup returns a reference of our own, dropped by stopVideoRecording or stopRecorder.
    m_recorderIn = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(recorder.get()), "in"));
    m_recorder = std::move(recorder);
    m_recordingPath = std::move(path);
}

// Runs on whichever thread posts the message, so it only posts the outcome on.
GstBusSyncReply GstCamera::onRecorderBus(GstBus*, GstMessage* message, gpointer data)
{
    const auto type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
        static_cast<Hook<GstCamera>*>(data)->post([ok = type == GST_MESSAGE_EOS](GstCamera* self) {
            // The first outcome stands: an end of stream after an error does not turn the clip
            // into a good one.
            if (!self->m_recordingEnd)
                self->m_recordingEnd = ok;
        });
    }
    return GST_BUS_DROP;
}

QCoro::Task<QString> GstCamera::stopVideoRecording()
{
    if (!m_recorder)
        throw GstRefused("not recording");
    const QPointer<GstCamera> self = this;
    const QString path = m_recordingPath;
    {
        std::lock_guard lock(m_recorderMutex);
        // mp4mux completes the file at end of stream, so the clip must not be cut off before that
        // has passed through. Clearing m_recorderIn under the same lock stops onSample from
        // pushing frames after the end.
        gst_app_src_end_of_stream(m_recorderIn);
        gst_object_unref(m_recorderIn);
        m_recorderIn = nullptr;
    }
    const auto giveUp = std::chrono::steady_clock::now() + kClipEndWait;
    while (!m_recordingEnd && std::chrono::steady_clock::now() < giveUp) {
        auto waiting = QCoro::sleepFor(kPoll);
        co_await std::move(waiting);
        // The path was copied before the wait, so it can be returned although the camera is gone.
        if (!self)
            co_return path;
    }
    // Takes the result and clears it for the next clip. Empty means that the 10 s ran out, false
    // that the pipeline reported an error; both throw, but only after the recorder is stopped.
    const std::optional<bool> ended = std::exchange(m_recordingEnd, std::nullopt);
    stopRecorder();
    if (!ended || !*ended)
        throw GstRefused("clip not finished");
    co_return path;
}

// Can be called with no recorder. It sends no end of stream, so a clip still running when the
// camera is destroyed is cut off.
void GstCamera::stopRecorder()
{
    std::lock_guard lock(m_recorderMutex);
    if (m_recorderIn)
        gst_object_unref(m_recorderIn);
    m_recorderIn = nullptr;
    if (m_recorder)
        gst_element_set_state(m_recorder.get(), GST_STATE_NULL);
    m_recorder.reset();
}

QCoro::Task<> GstCamera::setDescription(CameraDescription camera)
{
    if (m_recorder)
        throw GstRefused("recording");
    // The old pipeline goes first, as initialize builds a new one for the new description. If that
    // fails, the camera keeps the new description but is not running.
    release();
    m_camera = std::move(camera);
    auto starting = initialize();
    co_await std::move(starting);
}

} // namespace velkani::gst
