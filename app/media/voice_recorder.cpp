/*
 * Records a voice note as a coroutine-driven session: `start` builds the capture chain and waits
 * until the recorder runs, and `stop` waits until the file is finished. Beside it a second audio
 * stream feeds `readLevel`, which gathers a peak that `amplitudeDb` hands out and resets. `m_path`
 * marks the file that `cancel` must delete, so it is cleared once a note is handed over. Each wait
 * suspends the coroutine, so the object's survival is checked again before its members are used.
 */
#include "app/media/voice_recorder.h"

#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioSource>
#include <QDeadlineTimer>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The AAC encoder Debian's GStreamer has (libav's) carries no rank, so Qt
// Multimedia would not pick it and the note would leave in another codec.
// The rank is raised before GStreamer first loads its registry, unless
// the user ranked it already.
const bool kAacRanked = [] {
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (!ranks.contains("avenc_aac")) {
        // The variable is a comma-separated list, so existing entries are kept: "x:1" becomes
        // "x:1,avenc_aac:primary".
        ranks += (ranks.isEmpty() ? "" : ",") + QByteArray("avenc_aac:primary");
        qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
    }
    return true;
}();

// How long the recorder may take to start or to finish its file.
constexpr int kSettleMs = 10'000;

// Waits until the recorder reaches `wanted`; false when it reported an
// error or took longer than the settle time.
QCoro::Task<bool> settle(QMediaRecorder* recorder, QMediaRecorder::RecorderState wanted)
{
    // The recorder can be deleted while this coroutine is suspended; the guarded pointer then
    // turns null and ends the loop.
    const QPointer<QMediaRecorder> alive = recorder;
    const QDeadlineTimer deadline(kSettleMs);
    while (alive && alive->recorderState() != wanted && alive->error() == QMediaRecorder::NoError
        && !deadline.hasExpired()) {
        // Wakes on a state change or after 100 ms at the latest, so an error or the deadline is
        // noticed even when no state change comes.
        auto changed = qCoro(alive.data(), &QMediaRecorder::recorderStateChanged, std::chrono::milliseconds(100));
        co_await std::move(changed);
    }
    // The loop can end for several reasons, so the result is tested afresh instead of being
    // inferred from leaving it.
    co_return alive && alive->recorderState() == wanted && alive->error() == QMediaRecorder::NoError;
}

} // namespace

VoiceRecorder::VoiceRecorder(QAudioDevice input, QObject* parent) : QObject(parent), m_input(std::move(input))
{
}

VoiceRecorder::~VoiceRecorder()
{
    cancel();
}

QString VoiceRecorder::fileFor(const QString& folder, qint64 startMs)
{
    return folder + u"/voice_"_s + QString::number(startMs) + u".m4a"_s;
}

double VoiceRecorder::instantLevel(double dbfs)
{
    // -50 dBFS gives 0, -25 gives 0.5 and 0 gives 1; the -160 reported for silence is clamped to
    // 0.
    return std::clamp((dbfs + 50.0) / 50.0, 0.0, 1.0);
}

double VoiceRecorder::smoothedLevel(double level, double dbfs)
{
    // From level 0 with a steady 0 dBFS input, the steps give 0.45, then 0.6975, closing in on 1.
    return level * 0.55 + instantLevel(dbfs) * 0.45;
}

QCoro::Task<bool> VoiceRecorder::start(QString path)
{
    if (m_recording || m_input.isNull())
        co_return false;
    // Stored before the wait, so a `cancel` during startup knows which file to delete.
    m_path = path;
    m_session = std::make_unique<QMediaCaptureSession>();
    m_audioInput = std::make_unique<QAudioInput>(m_input);
    m_recorder = std::make_unique<QMediaRecorder>();
    m_session->setAudioInput(m_audioInput.get());
    m_session->setRecorder(m_recorder.get());
    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder->setMediaFormat(format);
    m_recorder->setAudioBitRate(kBitRate);
    m_recorder->setAudioSampleRate(kSampleRate);
    m_recorder->setAudioChannelCount(kChannels);
    m_recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    m_recorder->setQuality(QMediaRecorder::HighQuality);
    m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
    const QPointer<VoiceRecorder> self = this;
    QMediaRecorder* recorder = m_recorder.get();
    recorder->record();
    auto starting = settle(recorder, QMediaRecorder::RecordingState);
    const bool started = co_await std::move(starting);
    if (!self)
        co_return false;
    // A `cancel` during the wait resets `m_recorder`, so the pointer comparison notices that this
    // start no longer owns the session.
    if (!started || recorder != m_recorder.get()) {
        cancel();
        co_return false;
    }
    m_recording = true;

    // The level stream is mono 16-bit whatever the note's channel count, so `readLevel` can treat
    // the data as a plain run of samples.
    QAudioFormat levelFormat;
    levelFormat.setSampleRate(kSampleRate);
    levelFormat.setChannelCount(1);
    levelFormat.setSampleFormat(QAudioFormat::Int16);
    m_levelSource = std::make_unique<QAudioSource>(m_input, levelFormat);
    m_levelDevice = m_levelSource->start();
    // Without a level the note still records; the bar's rings stay still.
    if (m_levelDevice)
        connect(m_levelDevice, &QIODevice::readyRead, this, &VoiceRecorder::readLevel);
    co_return true;
}

void VoiceRecorder::readLevel()
{
    const QByteArray data = m_levelDevice->readAll();
    const auto* samples = reinterpret_cast<const qint16*>(data.constData());
    const qsizetype count = data.size() / qsizetype(sizeof(qint16));
    // Lifts the "none since" mark of -1 to 0, so silent samples count as a real reading. The old
    // peak is kept because several reads may come between two calls of `amplitudeDb`.
    double peak = std::max(m_peak, 0.0);
    // Dividing by 32768 maps a sample of -32768 to 1.0 and one of 16384 to 0.5.
    for (qsizetype i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(double(qFromLittleEndian(samples[i]))) / 32768.0);
    if (count > 0)
        m_peak = peak;
}

std::optional<double> VoiceRecorder::amplitudeDb()
{
    if (!m_recording || m_peak < 0)
        return std::nullopt;
    // Reading consumes the peak, so a second call before new samples arrive returns none. A peak
    // of 0.5 gives about -6 dBFS and 1.0 gives 0.
    const double peak = m_peak;
    m_peak = -1.0;
    // Silence reads as far below the bar's floor.
    return peak > 0 ? 20.0 * std::log10(peak) : -160.0;
}

QCoro::Task<std::optional<QString>> VoiceRecorder::stop()
{
    if (!m_recording || !m_recorder)
        co_return std::nullopt;
    const QPointer<VoiceRecorder> self = this;
    if (m_levelSource)
        m_levelSource->stop();
    QMediaRecorder* recorder = m_recorder.get();
    recorder->stop();
    auto stopping = settle(recorder, QMediaRecorder::StoppedState);
    const bool stopped = co_await std::move(stopping);
    if (!self)
        co_return std::nullopt;
    // Read before `release` destroys the recorder, which may have written to another location than
    // the one requested.
    const QString written
        = recorder->actualLocation().isLocalFile() ? recorder->actualLocation().toLocalFile() : m_path;
    m_recording = false;
    release();
    // Without this, the `cancel` in the destructor would delete the finished note.
    m_path.clear();
    // A recording that did not finish is no note; nothing of it stays.
    if (!stopped) {
        QFile::remove(written);
        co_return std::nullopt;
    }
    if (!QFile::exists(written))
        co_return std::nullopt;
    co_return written;
}

void VoiceRecorder::cancel()
{
    if (m_levelSource)
        m_levelSource->stop();
    if (m_recorder)
        m_recorder->stop();
    m_recording = false;
    release();
    // The recorder is stopped and destroyed before its file is removed. After a completed `stop`
    // the path is empty and nothing is deleted.
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_path.clear();
}

// The level device belongs to the audio source, so its pointer is dropped before the source goes.
// The session is destroyed last because the recorder and input are attached to it.
void VoiceRecorder::release()
{
    m_levelDevice = nullptr;
    m_levelSource.reset();
    m_recorder.reset();
    m_audioInput.reset();
    m_session.reset();
    m_peak = -1.0;
}

} // namespace velkani
