#pragma once

// CameraCapture: the camera page's camera. `start` opens the machine's
// back-facing camera (else its first one) with its preview on
// `videoOutput`, still pictures in JPEG and sound when there is an audio
// input; it is false, with `errorText` set, when the machine has no camera
// or it cannot start. `capture` writes a photo into the scratch folder and
// `toggleRecording` starts or stops a clip there (MPEG-4 with H.264 and AAC
// when the backend can write them, else its own format under its own
// extension). Both report through `captured` as {"path", "isVideo",
// "viewOnce"}. A camera that goes while recording deletes the clip.

#include "app/screens/conversation/attach/clip_recording.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QAudioInput;
class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QMediaRecorder;

namespace velkani {

class CameraCapture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // "No camera available" or "Could not start the camera"; empty while it works.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
    Q_PROPERTY(velkani::ClipRecording* clip READ clip CONSTANT)
public:
    explicit CameraCapture(QObject* parent = nullptr);
    ~CameraCapture() override;

    bool ready() const { return m_ready; }
    const QString& errorText() const { return m_errorText; }
    QObject* videoOutput() const { return m_videoOutput; }
    void setVideoOutput(QObject* output);
    ClipRecording* clip() { return &m_clip; }

    Q_INVOKABLE bool start();
    // Ignored while recording or before the camera is ready; a failed
    // photo leaves the live view as it was.
    Q_INVOKABLE void capture();
    Q_INVOKABLE void toggleRecording();

Q_SIGNALS:
    void readyChanged();
    void errorTextChanged();
    void videoOutputChanged();
    void captured(const QVariantMap& result);

private:
    void setError(const QString& text);
    void startClip();

    ClipRecording m_clip;
    QPointer<QObject> m_videoOutput;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_capture;
    std::unique_ptr<QAudioInput> m_audio;
    std::unique_ptr<QMediaRecorder> m_recorder;
    QString m_errorText;
    bool m_ready = false;
};

} // namespace velkani
