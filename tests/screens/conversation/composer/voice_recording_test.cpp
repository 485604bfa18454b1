// Voice notes recorded for real: a private PulseAudio server whose only
// input ("sine") carries what a sine of amplitude 0.5 (-6.02 dBFS) plays
// into a silent sink (GStreamer's pulse source takes no data from the
// server's plain sine source, and monitors are no inputs to Qt), Qt Multimedia on
// its GStreamer backend, and the send road to the local relay. ffprobe
// reads what was recorded. The bar's ticks run on the manual clock; the
// audio runs in real time.

#include "app/data/velkani_storage.h"
#include "app/media/voice_recorder.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/composer/voice_recording.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_scope.h"
#include "tests/screens/conversation/composer_road_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/sound_server.h"
#include "tests/support/wait.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The sound server of this test binary, started once before any audio is used.
std::unique_ptr<SoundServer> server;

class VoiceRecordingTest : public ComposerRoadFixture {
protected:
    static void SetUpTestSuite()
    {
        // The socket comes last: once it exists, the input is there.
        server = SoundServer::forMultimedia(u"load-module module-null-sink sink_name=quiet\n"
                                            u"load-module module-sine sink=quiet frequency=440\n"
                                            u"load-module module-remap-source master=quiet.monitor source_name=sine\n"
                                            u"set-default-source sine\n"_s);
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        if (!server)
            VELKANI_SKIP_OR_FAIL("pulseaudio is needed for a private sound server");
        if (QStandardPaths::findExecutable(u"ffprobe"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("ffprobe is needed to read the recorded file");
        if (QStandardPaths::findExecutable(u"pactl"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("pactl is needed to see the sound server ready");
        VELKANI_WAIT_TRUE_FOR(server->answers(), 15'000);
        VELKANI_WAIT_TRUE_FOR(!QMediaDevices::defaultAudioInput().isNull(), 10'000);
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        openChat();
        m_voice = std::make_unique<VoiceRecording>();
        m_voice->setComposer(m_composer.get());
        m_voice->notice = [this](QString text, QString kind, int) { m_notices.append(kind + u": "_s + text); };
    }
    ~VoiceRecordingTest() override { m_voice.reset(); }

    // Starts and waits until the recorder runs.
    void record()
    {
        m_voice->start();
        VELKANI_WAIT_TRUE_FOR(m_voice->recording() || !m_notices.isEmpty(), 15'000);
        ASSERT_TRUE(m_voice->recording()) << m_notices.join(u'\n').toStdString();
    }
    // Lets `ms` of audio come in real time.
    static void letAudioRun(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        VELKANI_WAIT_TRUE_FOR(timer.elapsed() >= ms, ms + 5000);
    }
    QList<Message> voiceNotes()
    {
        QList<Message> out;
        for (const Message& m : chat(kPeerChat).messages())
            if (m.mediaKind() == MediaKind::voice)
                out.append(m);
        return out;
    }
    // One field of ffprobe's view of the file's audio stream or its format.
    static QString probe(const QString& path, const QString& entry)
    {
        QProcess run;
        run.start(u"ffprobe"_s,
            { u"-v"_s, u"error"_s, u"-select_streams"_s, u"a:0"_s, u"-show_entries"_s, entry, u"-of"_s,
                u"default=noprint_wrappers=1:nokey=1"_s, path });
        run.waitForFinished(30'000);
        return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
    }

    std::unique_ptr<VoiceRecording> m_voice;
    QStringList m_notices;
};

TEST(VoiceRecordingText, the_elapsed_time_reads_minutes_and_seconds)
{
    const QList<std::pair<int, QString>> cases { { 0, u"0:00"_s }, { 1, u"0:01"_s }, { 65, u"1:05"_s },
        { 3600, u"60:00"_s } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(VoiceRecording::elapsedTextOf(seconds), text);
}

TEST_F(VoiceRecordingTest, under_a_second_nothing_is_sent_and_the_file_is_gone)
{
    record();
    const QString path = m_voice->path();
    letAudioRun(400);
    advance(999ms);
    EXPECT_EQ(m_voice->elapsedSec(), 0);
    m_voice->stopAndSend();
    VELKANI_WAIT_TRUE_FOR(!m_voice->recording(), 15'000);
    VELKANI_WAIT_TRUE(!QFile::exists(path));
    drainEvents();
    EXPECT_TRUE(voiceNotes().isEmpty());
    EXPECT_TRUE(m_notices.isEmpty());
}

TEST_F(VoiceRecordingTest, a_note_records_as_aac_lc_stereo_at_44100_and_goes_with_the_reply_only)
{
    const Message quoted = placeMine(kPeerChat, u"call me"_s);
    m_chat->armReply(quoted.id());
    m_composer->setViewOnce(true);
    const qint64 startMs = m_clock.nowMs();
    record();
    const QString path = m_voice->path();
    EXPECT_EQ(QFileInfo(path).fileName(), u"voice_"_s + QString::number(startMs) + u".m4a"_s);
    EXPECT_EQ(QFileInfo(path).path(), *VelkaniStorage::instance().dirFor(u"tmp"));
    letAudioRun(1500);
    advance(1000ms);
    EXPECT_EQ(m_voice->elapsedText(), u"0:01"_s);
    m_voice->stopAndSend();
    VELKANI_WAIT_EQ_FOR(voiceNotes().size(), 1, 15'000);
    EXPECT_FALSE(QFile::exists(path)) << "the plain recording is consumed";
    const Message note = voiceNotes().first();
    EXPECT_EQ(note.replyToText(), u"call me"_s);
    EXPECT_TRUE(m_composer->viewOnce()) << "view-once stays armed for the next send";
    EXPECT_FALSE(note.viewOnce());

    // What was recorded, read back from the sealed copy.
    const std::optional<QByteArray> plain
        = await(VelkaniStorage::instance().readSealed(*note.mediaPath(), note.mediaKey()));
    ASSERT_TRUE(plain);
    QTemporaryDir out;
    const QString copy = out.filePath(u"note.m4a"_s);
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*plain);
    file.close();
    EXPECT_EQ(probe(copy, u"stream=codec_name"_s), u"aac"_s);
    EXPECT_EQ(probe(copy, u"stream=profile"_s), u"LC"_s);
    EXPECT_EQ(probe(copy, u"stream=sample_rate"_s), u"44100"_s);
    EXPECT_EQ(probe(copy, u"stream=channels"_s), u"2"_s);
    EXPECT_TRUE(probe(copy, u"format=format_name"_s).contains(u"mp4"_s));
    const double bitRate = probe(copy, u"stream=bit_rate"_s).toDouble();
    EXPECT_NEAR(bitRate, 128'000, 32'000);
    EXPECT_GT(probe(copy, u"format=duration"_s).toDouble(), 1.0);
}

TEST_F(VoiceRecordingTest, the_level_moves_45_percent_of_the_way_to_the_input_at_each_sample)
{
    record();
    // The sine's peak of 0.5 reads -6.02 dBFS: an instant level of 0.88.
    const double instant = VoiceRecorder::instantLevel(20 * std::log10(0.5));
    EXPECT_NEAR(instant, 0.8796, 0.001);
    EXPECT_EQ(m_voice->level(), 0.0);
    double expected = 0.0;
    for (int sample = 0; sample < 4; ++sample) {
        SCOPED_TRACE(sample);
        // The server hands audio over every 50 ms or so.
        letAudioRun(sample == 0 ? 400 : 150);
        advance(100ms);
        expected = expected * 0.55 + instant * 0.45;
        EXPECT_NEAR(m_voice->level(), expected, 0.01);
    }
    // The floor and the top of the scale.
    EXPECT_EQ(VoiceRecorder::instantLevel(-50), 0.0);
    EXPECT_EQ(VoiceRecorder::instantLevel(-80), 0.0);
    EXPECT_EQ(VoiceRecorder::instantLevel(0), 1.0);
    m_voice->cancel();
}

TEST_F(VoiceRecordingTest, cancelling_deletes_the_file_and_sends_nothing)
{
    record();
    const QString path = m_voice->path();
    letAudioRun(300);
    advance(2000ms);
    m_voice->cancel();
    EXPECT_FALSE(m_voice->recording());
    EXPECT_FALSE(QFile::exists(path));
    drainEvents();
    EXPECT_TRUE(voiceNotes().isEmpty());
}

TEST_F(VoiceRecordingTest, leaving_the_chat_mid_recording_deletes_it_and_says_so)
{
    record();
    const QString path = m_voice->path();
    letAudioRun(300);
    advance(3000ms);
    ASSERT_TRUE(QFile::exists(path));
    m_voice.reset();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(m_notices, QStringList { u"error: "_s + VoiceRecording::kLeftWhileRecording });
    advance(3000ms);
    drainEvents();
    EXPECT_TRUE(voiceNotes().isEmpty());
}

TEST_F(VoiceRecordingTest, without_an_audio_input_recording_does_not_start)
{
    m_voice->input = QAudioDevice();
    m_voice->start();
    VELKANI_WAIT_EQ(m_notices, QStringList { u"error: Could not start recording"_s });
    EXPECT_FALSE(m_voice->recording());
    EXPECT_TRUE(m_voice->path().isEmpty());
}

} // namespace
} // namespace velkani::test
