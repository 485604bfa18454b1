// The call recorder on a private PulseAudio server: a 440 Hz tone plays on
// the default output and a 1 kHz tone feeds the default source. Python's
// wave and struct read the files independently.

#include "channels/binary_messenger.h"
#include "host/call_recorder_channel.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"
#include "tests/support/recorder_scene.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace velkani::host {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

// Drives the recorder through its method channel as an app would, then checks the finished WAV
// file from outside. One sound scene is shared by the whole suite, while each test gets its own
// folder, in-process pipe and recorder. Requests go from the app end of the pipe to the recorder
// on the host end, and the helpers wait for each answer. Tests that need real audio must first
// keep the sinks rendering, then start, sleep while sound flows, and stop or destroy the recorder
// before reading the file.
std::unique_ptr<test::RecorderScene> scene;

class CallRecorderTest : public ::testing::Test {
protected:
    // Started once because a private sound server is slow to bring up. A failed start leaves the
    // pointer null, which SetUp checks before every test.
    static void SetUpTestSuite() { scene = test::RecorderScene::start(); }
    static void TearDownTestSuite() { scene.reset(); }

    void SetUp() override
    {
        if (!scene)
            VELKANI_SKIP_OR_FAIL("pulseaudio is needed for a private sound server");
        if (QStandardPaths::findExecutable(u"pactl"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("pactl is needed to see the sound server ready");
        // The server may still be loading when its process exists, so no recorder is made until it
        // answers, for at most 15 seconds.
        ASSERT_TRUE(test::waitUntil([] { return scene->server().answers(); }, std::chrono::seconds(15)));
        m_recorder = std::make_unique<CallRecorderChannel>(m_pipe.hostEnd());
    }

    static void keepSinksRendering()
    {
        ASSERT_TRUE(scene->keepSinksRendering()) << "parec is needed to keep the sinks rendering";
    }

    MethodResult call(const QString& method, EncodableValue arguments = {})
    {
        return test::await(m_app.call(method, std::move(arguments)));
    }
    MethodResult startAt(const QString& path) { return call(u"start"_s, EncodableMap { { u"path"_s, path } }); }
    // Gives the length the stop reports, or -1 when the answer has no map, no "ms" or a value of
    // another type. A real 0 from an idle stop therefore stays distinct from a malformed answer.
    std::int64_t stopMs()
    {
        const MethodResult stopped = call(u"stop"_s);
        EXPECT_TRUE(stopped.ok());
        const EncodableValue* ms = stopped.value.map() ? stopped.value.map()->find(u"ms") : nullptr;
        const std::int64_t* value = ms ? ms->get<std::int64_t>() : nullptr;
        return value ? *value : -1;
    }
    static Json readWav(const QString& path)
    {
        // The order of the bands fixes the indexes in band_rms: 0 surrounds 440 Hz, 1 surrounds 1
        // kHz, and 2 is a range where neither tone lies, used as the noise floor.
        const test::OracleRun run = test::runPythonOracle(u"tests/host/oracle/wav_oracle.py"_s,
            { { "path", path.toStdString() }, { "bands", { { 400, 480 }, { 950, 1050 }, { 2000, 3000 } } } });
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return run.output;
    }

    QTemporaryDir m_dir;
    channels::ChannelPipe m_pipe;
    channels::MethodChannel m_app { m_pipe.appEnd(), u"velkani/call_recorder"_s };
    // Declared last so that it is destroyed first, while the pipe and the folder it writes to
    // still exist. It is a pointer so that SetUp can wait for the server before making it, and a
    // test can destroy it mid-recording.
    std::unique_ptr<CallRecorderChannel> m_recorder;
};

TEST_F(CallRecorderTest, RecordsBothTonesIntoAWavFileOfTheLayoutItsStopAnswers)
{
    keepSinksRendering();
    const MethodResult available = call(u"available"_s);
    ASSERT_TRUE(available.value.get<bool>());
    EXPECT_TRUE(*available.value.get<bool>());
    const QString path = m_dir.filePath(u"call.wav"_s);
    const MethodResult started = startAt(path);
    ASSERT_TRUE(started.ok()) << started.errorCode.toStdString();
    EXPECT_TRUE(*started.value.get<bool>());
    EXPECT_TRUE(*call(u"running"_s).value.get<bool>());
    QThread::msleep(2000);
    const std::int64_t ms = stopMs();
    EXPECT_FALSE(*call(u"running"_s).value.get<bool>());

    const Json wav = readWav(path);
    // One frame is one sample here, since the file is mono. 24000 of them are 1.5 seconds at 16000
    // Hz, which leaves half a second of the sleep for latency.
    const std::int64_t samples = wav.value("frames", 0);
    // The server hands audio over with some latency: most of the two seconds is in.
    EXPECT_GT(samples, 24000) << "the recording grew in real time";
    // 16000 samples a second are 16 a millisecond, so 32000 samples must be answered as 2000 ms.
    // The integer division drops a started millisecond.
    EXPECT_EQ(ms, samples / 16);
    // Each mono 16-bit sample takes 2 bytes after a 44-byte header, and the RIFF size leaves out
    // the first 8 bytes of the file. With 32000 samples the data size is 64000, the RIFF size
    // 64036 and the file size 64044.
    const Json expected = { { "riff", "RIFF" }, { "wave", "WAVE" }, { "fmt", "fmt " }, { "fmt_size", 16 },
        { "format", 1 }, { "channels", 1 }, { "rate", 16000 }, { "byte_rate", 32000 }, { "block_align", 2 },
        { "bits", 16 }, { "data", "data" }, { "riff_size", 36 + 2 * samples }, { "data_size", 2 * samples },
        { "file_size", 44 + 2 * samples } };
    for (const auto& [key, value] : expected.items())
        EXPECT_EQ(wav.value(key, Json()), value) << key;
    const Json bands = wav["band_rms"];
    EXPECT_GT(bands[0].get<double>(), 20 * bands[2].get<double>()) << "the output's 440 Hz tone";
    EXPECT_GT(bands[1].get<double>(), 20 * bands[2].get<double>()) << "the source's 1 kHz tone";
    // The ratios above could pass on a nearly silent file whose noise floor is close to zero, so
    // both tones must also be loud in absolute terms.
    EXPECT_GT(bands[0].get<double>(), 500.0);
    EXPECT_GT(bands[1].get<double>(), 500.0);
    // An exact match: a bit for the group or for others would fail it. Qt reports the owner's
    // rights a second time as the current user's, hence the paired flags.
    EXPECT_EQ(QFile::permissions(path),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(CallRecorderTest, DestroyingTheChannelMidRecordingLeavesACompleteFile)
{
    keepSinksRendering();
    const QString path = m_dir.filePath(u"closed.wav"_s);
    ASSERT_TRUE(startAt(path).ok());
    QThread::msleep(400);
    // No stop is sent, so the sizes in the header have to be completed by the destructor alone.
    m_recorder.reset();
    const Json wav = readWav(path);
    EXPECT_GT(wav.value("frames", 0), 0);
    // The defaults are picked so that missing keys cannot agree: -1 + 44 is 43, not 0. The same
    // holds for the RIFF size below.
    EXPECT_EQ(wav.value("data_size", -1) + 44, wav.value("file_size", 0));
    EXPECT_EQ(wav.value("riff_size", -1) + 8, wav.value("file_size", 0));
}

TEST_F(CallRecorderTest, RefusesWhatItCannotStartAndStopsIdleWithNothing)
{
    struct Refusal {
        const char* name;
        EncodableValue arguments;
    };
    // Each row lacks a usable path in a different way, and all must get the same error code and
    // message.
    const std::vector<Refusal> refusals = {
        { "no arguments", {} },
        { "an empty map", EncodableMap {} },
        { "an empty path", EncodableMap { { u"path"_s, u""_s } } },
        { "a number for the path", EncodableMap { { u"path"_s, 1 } } },
        { "a list", channels::EncodableList { u"/x.wav"_s } },
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const MethodResult result = call(u"start"_s, refusal.arguments);
        EXPECT_EQ(result.errorCode, u"bad_args"_s);
        EXPECT_EQ(result.errorMessage, u"start needs {'path': String}"_s);
    }

    EXPECT_EQ(stopMs(), 0) << "stop without a recording";
    const QString missing = m_dir.filePath(u"no/such/folder/call.wav"_s);
    // The folders in the path do not exist and must not be created for the recording. The failed
    // start must also leave the recorder idle, as "running" shows afterwards.
    const MethodResult unopened = startAt(missing);
    EXPECT_EQ(unopened.errorCode, u"open_fail"_s);
    EXPECT_EQ(unopened.errorMessage, u"call recorder could not start"_s);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(*call(u"running"_s).value.get<bool>());

    ASSERT_TRUE(startAt(m_dir.filePath(u"first.wav"_s)).ok());
    // A refused second start must not create its file, nor end the first recording, which the stop
    // below still finishes.
    const MethodResult second = startAt(m_dir.filePath(u"second.wav"_s));
    EXPECT_EQ(second.errorCode, u"busy"_s);
    EXPECT_EQ(second.errorMessage, u"call recorder could not start"_s);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(u"second.wav"_s)));
    // The recording may be too short to hold a full millisecond, so 0 is accepted; only the
    // helper's -1 fails.
    EXPECT_GE(stopMs(), 0);
    EXPECT_EQ(stopMs(), 0) << "a second stop";
    EXPECT_EQ(call(u"record"_s).kind, MethodResult::Kind::NotImplemented);
}

TEST_F(CallRecorderTest, WithoutASoundServerTheMicrophoneIsMissing)
{
    const QByteArray serverAddress = qgetenv("PULSE_SERVER");
    // Points clients at a socket path where nothing listens. The recorder was already made in
    // SetUp, so this relies on the address being looked up at start.
    qputenv("PULSE_SERVER", (u"unix:"_s + m_dir.filePath(u"nobody"_s)).toUtf8());
    const MethodResult result = startAt(m_dir.filePath(u"none.wav"_s));
    // The variable belongs to the whole process, so the address is put back for the tests that
    // follow.
    qputenv("PULSE_SERVER", serverAddress);
    EXPECT_EQ(result.errorCode, u"no_mic"_s);
    EXPECT_EQ(result.errorMessage, u"call recorder could not start"_s);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(u"none.wav"_s)));
}

} // namespace
} // namespace velkani::host
