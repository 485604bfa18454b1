#pragma once

// The camera of the capture screen: one camera's picture at 1280 × 720 for
// a preview sink, still pictures in JPEG and clips in MP4 (H.264). The
// cameras are the machine's Video4Linux devices, or, when the deployment
// asks for test sources (VELKANI_MEDIA_SOURCES=test), the stand-in cameras
// VELKANI_TEST_CAMERAS lists ("front,back" unless set): each a lens word
// ("front", "back", "external") for a moving test pattern facing that way,
// or a lens word, ":" and a Video4Linux device path for that device.

#include "app/calls/gst/gst_handles.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVideoFrame>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

class QVideoSink;

namespace velkani::gst {

enum class LensDirection { front, back, external };

struct CameraDescription {
    QString name;
    LensDirection lens = LensDirection::external;
    // The Video4Linux device; empty for a test pattern.
    QString device;
    // The test pattern's number (videotestsrc's "pattern").
    int pattern = 0;
    bool operator==(const CameraDescription&) const = default;
};

// The cameras there are now, in a steady order; throws GstMissing when
// GStreamer or one of its elements is missing.
QList<CameraDescription> availableCameras();

class GstCamera : public QObject {
    Q_OBJECT
public:
    explicit GstCamera(CameraDescription camera);
    ~GstCamera() override;

    // Starts the camera and waits for its first picture; throws GstRefused
    // when it does not start or shows nothing within five seconds.
    QCoro::Task<> initialize();
    bool initialized() const { return m_initialized; }
    bool takingPicture() const { return m_takingPicture; }
    bool recordingVideo() const { return m_recorder != nullptr; }
    const CameraDescription& description() const { return m_camera; }

    // Where the picture goes; none to stop showing it.
    void setPreviewSink(QVideoSink* sink);

    // Writes the latest picture as a JPEG into `folder`; throws GstRefused.
    QCoro::Task<QString> takePicture(QString folder);
    // Records a clip into `path` until stopped; throws GstRefused.
    void startVideoRecording(QString path);
    // Ends the clip and waits until its file is complete; gives its path.
    QCoro::Task<QString> stopVideoRecording();
    // Points this camera at another one in place; throws GstRefused.
    QCoro::Task<> setDescription(CameraDescription camera);

private:
    void build();
    void release();
    void stopRecorder();
    static GstFlowReturn onSample(GstAppSink* sink, gpointer data);
    static GstBusSyncReply onRecorderBus(GstBus* bus, GstMessage* message, gpointer data);

    CameraDescription m_camera;
    GuardPtr m_guard;
    ObjectPtr<GstElement> m_pipeline;
    QPointer<QVideoSink> m_sink;
    QVideoFrame m_latest;
    bool m_initialized = false;
    bool m_takingPicture = false;
    // The clip being written: frames of the camera go into its source.
    std::mutex m_recorderMutex;
    ObjectPtr<GstElement> m_recorder;
    GstAppSrc* m_recorderIn = nullptr;
    QString m_recordingPath;
    // How the clip's pipeline ended: true at its end of stream, false on
    // an error; none while it runs.
    std::optional<bool> m_recordingEnd;
};

} // namespace velkani::gst
