/*
 * Runs the camera page's capture session on Qt Multimedia. The start method builds the session,
 * camera, photo, audio and recorder objects together, and until it has, capture and
 * toggleRecording do nothing. A photo is reported straight from its save signal, while a clip goes
 * through m_clip, which is fed the recorder's states and errors and decides whether the file is
 * handed on or deleted. A stop wanted by m_clip goes back to the recorder, so the length limit and
 * the user's stop end in the same state change.
 */
#include "app/screens/conversation/attach/camera_capture.h"

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/screens/conversation/attach/camera_policy.h"
#include "app/state/app_scope.h"
#include "app/util/clock.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QMimeType>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString scratchFolder()
{
    // Falls back to the system's temporary folder when the storage gives none.
    return VelkaniStorage::instance().dirFor(u"tmp").value_or(QDir::tempPath());
}

// Sets the clip's format on `recorder`: the file's extension.
QString useClipFormat(QMediaRecorder& recorder)
{
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    if (!format.isSupported(QMediaFormat::Encode)) {
        format = QMediaFormat();
        // This settles the container as well as the codecs, so the suffix below can be read only
        // after it.
        format.resolveForEncoding(QMediaFormat::RequiresVideo);
    }
    recorder.setMediaFormat(format);
    recorder.setQuality(QMediaRecorder::HighQuality);
    const QString suffix = format.mimeType().preferredSuffix();
    // An empty suffix would leave the clip's name ending in a bare dot.
    return suffix.isEmpty() ? u"mp4"_s : suffix;
}

} // namespace

CameraCapture::CameraCapture(QObject* parent) : QObject(parent)
{
    connect(&m_clip, &ClipRecording::captured, this, &CameraCapture::captured);
    // This only asks the recorder to stop; the clip stays open until StoppedState comes back
    // through onRecorderState.
    connect(&m_clip, &ClipRecording::stopWanted, this, [this] {
        if (m_recorder)
            m_recorder->stop();
    });
}

CameraCapture::~CameraCapture()
{
    // A clip still open goes with the camera; the recorder is stopped first
    // so nothing writes the file again.
    if (m_recorder) {
        // Without this, the stop could reach m_clip as a normal end and hand the clip on through
        // captured instead of leaving it for abandon to delete.
        m_recorder->disconnect(this);
        m_recorder->stop();
    }
    m_clip.abandon();
}

void CameraCapture::setVideoOutput(QObject* output)
{
    if (output == m_videoOutput)
        return;
    // Kept even when there is no session yet; start attaches it once it has built one.
    m_videoOutput = output;
    if (m_session)
        m_session->setVideoOutput(output);
    Q_EMIT videoOutputChanged();
}

void CameraCapture::setError(const QString& text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

bool CameraCapture::start()
{
    // A repeated call builds nothing: it is true while the camera works and false once an error is
    // set. The error is not cleared, so a failed start is not tried again on this object.
    if (m_camera || !m_errorText.isEmpty())
        return m_errorText.isEmpty();
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    QList<LensDirection> lenses;
    // One entry per device in the same order, so the index chosen from lenses also fits devices.
    for (const QCameraDevice& device : devices)
        lenses.append(lensOf(device));
    const int index = cameraToOpen(lenses, LensDirection::back);
    if (index < 0) {
        setError(u"No camera available"_s);
        return false;
    }
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(devices[index]);
    m_capture = std::make_unique<QImageCapture>();
    m_capture->setFileFormat(QImageCapture::JPEG);
    m_recorder = std::make_unique<QMediaRecorder>();
    m_session->setCamera(m_camera.get());
    m_session->setImageCapture(m_capture.get());
    m_session->setRecorder(m_recorder.get());
    // Without an audio input the session simply gets none, and clips are recorded without sound.
    if (!QMediaDevices::defaultAudioInput().isNull()) {
        m_audio = std::make_unique<QAudioInput>();
        m_session->setAudioInput(m_audio.get());
    }
    if (m_videoOutput)
        m_session->setVideoOutput(m_videoOutput);
    connect(m_capture.get(), &QImageCapture::imageSaved, this, [this](int, const QString& path) {
        EventLog::instance().log(u"media", u"cam_photo");
        Q_EMIT captured({ { u"path"_s, path }, { u"isVideo"_s, false }, { u"viewOnce"_s, false } });
    });
    connect(m_capture.get(), &QImageCapture::readyForCaptureChanged, this, [this](bool ready) {
        m_ready = ready;
        Q_EMIT readyChanged();
    });
    connect(m_recorder.get(), &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState s) {
        // An empty or non-local location is passed as an empty string, which makes m_clip keep the
        // path it was given in begin.
        const QUrl written = m_recorder->actualLocation();
        m_clip.onRecorderState(s, written.isLocalFile() ? written.toLocalFile() : QString());
    });
    connect(m_recorder.get(), &QMediaRecorder::errorOccurred, this, [this] { m_clip.fail(); });
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this] { setError(u"Could not start the camera"_s); });
    // Started after the signals are connected, so an error raised during the start also reaches
    // setError.
    m_camera->start();
    // Catches a failure already known here. If errorOccurred has set the same text, setError
    // ignores the repeat and errorTextChanged is sent once.
    if (m_camera->error() != QCamera::NoError) {
        setError(u"Could not start the camera"_s);
        return false;
    }
    return true;
}

void CameraCapture::capture()
{
    if (!m_capture || !m_ready || m_clip.recording())
        return;
    m_capture->captureToFile(scratchFolder() + u"/capture_"_s + QString::number(Clock::instance().nowMs()) + u".jpg"_s);
}

void CameraCapture::toggleRecording()
{
    if (!m_recorder || !m_errorText.isEmpty())
        return;
    // A paused recorder counts as running, so it is stopped too and no second clip is begun over
    // it.
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState)
        m_recorder->stop();
    else
        startClip();
}

void CameraCapture::startClip()
{
    // The format comes first because the file name needs its suffix.
    const QString suffix = useClipFormat(*m_recorder);
    const QString path = ClipRecording::fileFor(scratchFolder(), Clock::instance().nowMs(), suffix);
    m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
    // Must come before record: m_clip ignores states while it has no path, so an early
    // RecordingState would be lost and no limit armed.
    m_clip.begin(path, ClipRecording::limitFor(AppScope::instance().state() != nullptr));
    m_recorder->record();
}

} // namespace velkani
