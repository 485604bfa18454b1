// A call's words to text on this desktop: speech plays into the default
// source of a private sound server, the call recorder writes the call's
// file, and the transcriber turns that file into text; both channels are
// served on one in-process messenger as the host serves them.

#include "channels/binary_messenger.h"
#include "host/call_recorder_channel.h"
#include "host/transcriber_channel.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/sound_server.h"
#include "tests/support/speech.h"
#include "tests/support/wait.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::host {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

QString textAt(const EncodableMap& map, QStringView key)
{
    const EncodableValue* value = map.find(key);
    const QString* text = value ? value->get<QString>() : nullptr;
    return text ? *text : QString();
}

TEST(CallToText, TheRecordedSpeakingSourceBecomesAFinalText)
{
    for (const char* program : { "espeak-ng", "paplay", "parec", "pactl" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            VELKANI_SKIP_OR_FAIL(std::string(program) + " is needed to speak into the sound server");
    }
    // The output is a silent sink, so the file holds the speech alone.
    test::SoundServer server;
    if (!server.start(u"load-module module-null-sink sink_name=speakers\n"
                      u"load-module module-null-sink sink_name=voice\n"
                      u"load-module module-remap-source source_name=mic master=voice.monitor\n"
                      u"set-default-sink speakers\n"
                      u"set-default-source mic\n"_s))
        VELKANI_SKIP_OR_FAIL("pulseaudio is needed for a private sound server");
    ASSERT_TRUE(test::waitUntil([&] { return server.answers(); }, std::chrono::seconds(15)));

    QTemporaryDir dir;
    const QString spoken = dir.filePath(u"spoken.wav"_s);
    ASSERT_TRUE(test::speakInto(spoken, u"hello world. this is a test of the recognizer."_s));

    channels::ChannelPipe pipe;
    CallRecorderChannel recorder(pipe.hostEnd());
    TranscriberChannel transcriber(pipe.hostEnd());
    channels::MethodChannel recorderCalls(pipe.appEnd(), u"velkani/call_recorder"_s);
    channels::MethodChannel transcriberCalls(pipe.appEnd(), u"velkani/transcriber"_s);
    std::vector<std::pair<QString, QString>> events; // type, text
    transcriberCalls.setHandler([&](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
        if (call.method == u"event"_s && call.arguments.map())
            events.emplace_back(textAt(*call.arguments.map(), u"type"), textAt(*call.arguments.map(), u"text"));
        reply(MethodResult::success());
    });

    // A null sink renders in real time only while a client asks for a short
    // latency; without it the first seconds of speech arrive in late blocks.
    QProcess listener;
    listener.setStandardOutputFile(QProcess::nullDevice());
    listener.start(
        u"parec"_s, { u"--server=unix:"_s + server.socket(), u"--latency-msec=20"_s, u"-d"_s, u"voice.monitor"_s });
    ASSERT_TRUE(listener.waitForStarted(5000));
    QThread::msleep(2200);

    const QString recording = dir.filePath(u"call.wav"_s);
    const MethodResult started = test::await(recorderCalls.call(u"start"_s, EncodableMap { { u"path"_s, recording } }));
    ASSERT_TRUE(started.ok()) << started.errorCode.toStdString();
    QProcess player;
    player.start(u"paplay"_s, { u"--server=unix:"_s + server.socket(), u"-d"_s, u"voice"_s, spoken });
    ASSERT_TRUE(player.waitForFinished(60000) && player.exitCode() == 0) << player.readAllStandardError().toStdString();
    QThread::msleep(500);
    const MethodResult stopped = test::await(recorderCalls.call(u"stop"_s));
    ASSERT_TRUE(stopped.ok());
    const std::int64_t* ms = stopped.value.map()->find(u"ms")->get<std::int64_t>();
    ASSERT_TRUE(ms);
    EXPECT_GT(*ms, 2000) << "the sentence is about three seconds long";
    listener.kill();
    listener.waitForFinished(5000);

    const MethodResult transcribing = test::await(transcriberCalls.call(u"start"_s,
        EncodableMap { { u"path"_s, recording }, { u"locale"_s, u"en-US"_s }, { u"run"_s, std::int64_t(1) } }));
    ASSERT_TRUE(transcribing.ok()) << transcribing.errorCode.toStdString();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !events.empty() && (events.back().first == u"done"_s || events.back().first == u"error"_s); }));
    EXPECT_EQ(events.back().first, u"done"_s);
    const bool heard = std::any_of(events.begin(), events.end(),
        [](const auto& event) { return event.first == u"final"_s && !event.second.trimmed().isEmpty(); });
    EXPECT_TRUE(heard) << "no final text from the recorded call";
}

} // namespace
} // namespace velkani::host
