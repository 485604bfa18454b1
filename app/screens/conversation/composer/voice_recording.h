#pragma once

// VoiceRecording: the composer's voice note. The microphone button starts
// recording into "voice_<ms>.m4a" in the scratch folder; while it runs the
// composer shows the recording bar with the elapsed time (a 1 s tick) and
// the input level (a 100 ms sample, smoothed). Send stops the recorder and
// hands the file to AppState::sendVoice with the armed reply, unless the
// note is shorter than a second, which is deleted unsent; Cancel deletes it.
// A screen closed mid-recording deletes the recording and says so. The
// view-once switch and the next lifetime stay armed for the next send.

#include "app/screens/conversation/composer/composer_controller.h"

#include <QAudioDevice>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ScheduledCall;
class VoiceRecorder;

class VoiceRecording : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ComposerController* composer READ composer WRITE setComposer NOTIFY composerChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(int elapsedSec READ elapsedSec NOTIFY elapsedChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kLevelMs = 100;
    static inline const QString kStartFailed = QStringLiteral("Could not start recording");
    static inline const QString kLeftWhileRecording
        = QStringLiteral("The voice note was deleted — you left the chat while recording.");

    explicit VoiceRecording(QObject* parent = nullptr);
    ~VoiceRecording() override;

    ComposerController* composer() const { return m_composer; }
    void setComposer(ComposerController* composer);
    bool recording() const { return m_recording; }
    int elapsedSec() const { return m_elapsedSec; }
    QString elapsedText() const { return elapsedTextOf(m_elapsedSec); }
    double level() const { return m_level; }
    // "m:ss"; minutes run on past 59 ("60:00").
    static QString elapsedTextOf(int seconds);
    // The file being written; empty while idle.
    const QString& path() const { return m_path; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stopAndSend();
    Q_INVOKABLE void cancel();
    QCoro::Task<> startRecording();
    QCoro::Task<> stopAndSendRecording();

    // The input to record from; by default the system's default input at
    // each start. A null device means the machine has none.
    std::optional<QAudioDevice> input;
    // Shows a notice of this screen (text English, kind, duration in ms);
    // by default through the conversation's notice.
    std::function<void(QString text, QString kind, int durationMs)> notice;

Q_SIGNALS:
    void composerChanged();
    void recordingChanged();
    void elapsedChanged();
    void levelChanged();

private:
    void setRecording(bool on);
    void stopTimers();
    void armTick();
    void armLevel();
    void show(const QString& text, const QString& kind, int durationMs);
    QString scratchFolder() const;

    QPointer<ComposerController> m_composer;
    std::unique_ptr<VoiceRecorder> m_recorder;
    std::unique_ptr<ScheduledCall> m_tick;
    std::unique_ptr<ScheduledCall> m_levelTick;
    // The call running now, kept until its tick has armed the next.
    std::unique_ptr<ScheduledCall> m_tickFiring;
    std::unique_ptr<ScheduledCall> m_levelFiring;
    QString m_path;
    bool m_recording = false;
    bool m_starting = false;
    int m_elapsedSec = 0;
    double m_level = 0.0;
};

} // namespace velkani
