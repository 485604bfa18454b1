#pragma once

// CameraCaptureController: the state of the full-screen camera. It opens a
// camera (front first when asked or in face mode), switches between
// cameras, takes photos and records clips held to their limit, and shows
// what was captured for review: a photo, or a looping video with its trim
// range and the one-time switch. Send closes the screen through `finished`
// with {"path", "isVideo", "viewOnce"}; closing gives an invalid value.
// With a review path it opens straight into the review of that file and no
// camera. A newer camera always replaces an older one.
//
// Captures live in the private temporary folder: a discarded capture, a
// clip under 400 ms and, after a trim, the captured original are deleted.
// A review path is the caller's file and is never deleted.

#include "app/calls/gst/gst_camera.h"
#include "app/util/clock.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QAudioOutput;
class QMediaPlayer;

namespace velkani {

class CameraCaptureController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs, set when the screen is made.
    Q_PROPERTY(bool frontCameraFirst MEMBER m_frontCameraFirst NOTIFY inputsChanged)
    Q_PROPERTY(QString prompt MEMBER m_prompt NOTIFY inputsChanged)
    Q_PROPERTY(QString reviewPath MEMBER m_reviewPath NOTIFY inputsChanged)
    // The preview's VideoOutput (its sink shows the open camera).
    Q_PROPERTY(QObject* previewOutput READ previewOutput WRITE setPreviewOutput NOTIFY inputsChanged)
    // The review's VideoOutput (the review player draws into it).
    Q_PROPERTY(QObject* reviewOutput READ reviewOutput WRITE setReviewOutput NOTIFY inputsChanged)

    Q_PROPERTY(int cameraCount READ cameraCount NOTIFY changed)
    Q_PROPERTY(int cameraIndex READ cameraIndex NOTIFY changed)
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(bool cameraReady READ cameraReady NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY pillChanged)

    Q_PROPERTY(bool reviewing READ reviewing NOTIFY changed)
    Q_PROPERTY(QString reviewFile READ reviewFile NOTIFY changed)
    Q_PROPERTY(bool reviewIsVideo READ reviewIsVideo NOTIFY changed)
    Q_PROPERTY(bool hasReviewPlayer READ hasReviewPlayer NOTIFY changed)
    Q_PROPERTY(bool noPreview READ noPreview NOTIFY changed)
    Q_PROPERTY(bool oneTime READ oneTime NOTIFY changed)
    Q_PROPERTY(int lengthMs READ lengthMs NOTIFY changed)
    Q_PROPERTY(int trimStartMs READ trimStartMs NOTIFY changed)
    Q_PROPERTY(int trimEndMs READ trimEndMs NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kShortestClip { 400 };
    // A cut of at most this much at either end is not made.
    static constexpr int kTrimSlackMs = 250;

    explicit CameraCaptureController(QObject* parent = nullptr);
    ~CameraCaptureController() override;

    // One hour with an application state in scope, a minute without.
    static std::chrono::seconds videoLimit(bool stateInScope);
    // "m:ss" of the elapsed whole seconds, and with a limit " · " and what
    // is left of it as "m:ss left" (held to 0..limit).
    static QString recPillText(qint64 elapsedMs, std::optional<qint64> limitMs);
    // Whether sending a video of `lengthMs` kept from `startMs` to `endMs`
    // cuts it first.
    static bool wantsTrim(int lengthMs, int startMs, int endMs);

    QObject* previewOutput() const { return m_previewOutput; }
    void setPreviewOutput(QObject* output);
    QObject* reviewOutput() const { return m_reviewOutput; }
    void setReviewOutput(QObject* output);

    int cameraCount() const { return int(m_cameras.size()); }
    int cameraIndex() const { return m_cameraIndex; }
    bool opening() const { return m_opening; }
    bool cameraReady() const { return m_camera && m_camera->initialized(); }
    const QString& errorText() const { return m_errorText; }
    bool busy() const { return m_busy; }
    bool recording() const { return m_recording; }
    QString pillText() const;

    bool reviewing() const { return !m_reviewFile.isEmpty(); }
    const QString& reviewFile() const { return m_reviewFile; }
    bool reviewIsVideo() const { return m_reviewIsVideo; }
    bool hasReviewPlayer() const { return m_player != nullptr; }
    bool noPreview() const { return m_noPreview; }
    bool oneTime() const { return m_oneTime; }
    int lengthMs() const { return m_lengthMs; }
    int trimStartMs() const { return m_trimStartMs; }
    int trimEndMs() const { return m_trimEndMs; }
    bool sending() const { return m_sending; }
    // The open camera; none while none is.
    gst::GstCamera* camera() const { return m_camera.get(); }

    // Opens the review path's review, or the camera.
    Q_INVOKABLE void start();
    Q_INVOKABLE void takePhoto();
    // Starts a clip, or stops the one being recorded.
    Q_INVOKABLE void toggleVideo();
    Q_INVOKABLE void flip();
    // The close button: closes without a result unless recording.
    Q_INVOKABLE void close();
    // Escape: discards a review, else closes unless recording.
    Q_INVOKABLE void escape();
    Q_INVOKABLE void toggleOneTime();
    Q_INVOKABLE void send();
    Q_INVOKABLE void discardReview();
    // The trim bar's range and seeks.
    Q_INVOKABLE void setTrim(int startMs, int endMs);
    Q_INVOKABLE void seek(int ms);

    // The steps behind the invokables, awaitable.
    QCoro::Task<> boot();
    QCoro::Task<> takePhotoNow();
    QCoro::Task<> startVideo();
    QCoro::Task<> stopVideo();
    QCoro::Task<> flipNow();
    QCoro::Task<> sendNow();

Q_SIGNALS:
    void inputsChanged();
    void changed();
    void pillChanged();
    // The screen closes with `result` (invalid: no result).
    void finished(const QVariant& result);

private:
    QCoro::Task<gst::GstCamera*> open(int index);
    QCoro::Task<> enterReview(QString file, bool isVideo);
    void showError(const QString& text);
    void disposeCamera();
    void disposePlayer();
    void resetReview();
    void armPillTick();
    void finish(const QVariant& result);
    void attachPreview();

    bool m_frontCameraFirst = false;
    QString m_prompt;
    QString m_reviewPath;
    QPointer<QObject> m_previewOutput;
    QPointer<QObject> m_reviewOutput;

    QList<gst::CameraDescription> m_cameras;
    std::unique_ptr<gst::GstCamera> m_camera;
    int m_cameraIndex = 0;
    bool m_opening = true;
    QString m_errorText;
    bool m_busy = false;
    bool m_recording = false;
    qint64 m_recordingStartedMs = 0;
    std::chrono::milliseconds m_recordingLimit { 0 };
    std::unique_ptr<ScheduledCall> m_limitCall;
    std::unique_ptr<ScheduledCall> m_pillTick;
    // A scheduled call that is running, kept until it returns.
    std::unique_ptr<ScheduledCall> m_firing;

    QString m_reviewFile;
    bool m_reviewIsVideo = false;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_playerAudio;
    bool m_noPreview = false;
    bool m_oneTime = false;
    int m_lengthMs = 0;
    int m_trimStartMs = 0;
    int m_trimEndMs = 0;
    bool m_sending = false;
    bool m_finished = false;
};

} // namespace velkani
