#pragma once

// VoiceRecorder: records one voice note from an audio input into an MPEG-4
// audio file (AAC-LC, 128,000 bit/s, 44,100 Hz, 2 channels) through Qt
// Multimedia, and reads the input's level beside it through its own audio
// source. The input is taken as it is: no gain control, echo cancellation or
// noise suppression is asked for. A recorder that goes away while recording
// deletes its file.

#include <QAudioDevice>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QAudioInput;
class QAudioSource;
class QIODevice;
class QMediaCaptureSession;
class QMediaRecorder;

namespace velkani {

class VoiceRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int kBitRate = 128'000;
    static constexpr int kSampleRate = 44'100;
    static constexpr int kChannels = 2;

    // Records from `input`; a null device cannot start.
    explicit VoiceRecorder(QAudioDevice input, QObject* parent = nullptr);
    ~VoiceRecorder() override;

    // "<folder>/voice_<ms>.m4a".
    static QString fileFor(const QString& folder, qint64 startMs);
    // The level an input at `dbfs` shows at once: (dbfs + 50) / 50 within 0..1.
    static double instantLevel(double dbfs);
    // One 100 ms step of the shown level: 45 % of the way to the instant level.
    static double smoothedLevel(double level, double dbfs);

    // True once the recorder writes `path`; false when it could not start
    // (no input, no encoder, an unwritable path).
    QCoro::Task<bool> start(QString path);
    // The loudest sample since the last call, in dBFS; none when no sample
    // came since, or while not recording.
    std::optional<double> amplitudeDb();
    // Stops and finishes the file: its path, or none when stopping failed.
    QCoro::Task<std::optional<QString>> stop();
    // Stops and deletes the file; never fails.
    void cancel();
    bool recording() const { return m_recording; }

private:
    void readLevel();
    void release();

    QAudioDevice m_input;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QAudioInput> m_audioInput;
    std::unique_ptr<QMediaRecorder> m_recorder;
    std::unique_ptr<QAudioSource> m_levelSource;
    QIODevice* m_levelDevice = nullptr;
    QString m_path;
    bool m_recording = false;
    // The loudest sample since the last read, 0..1; negative: none since.
    double m_peak = -1.0;
};

} // namespace velkani
