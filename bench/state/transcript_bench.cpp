// Transcribing a minute of recorded speech end to end through the app: the
// state's transcribeRecording of a sealed call recording (its plain copy
// opened, the host's transcriber on a pipe as the velkani program serves
// it, every event followed, the text sealed into "transcripts") against the
// host's own time from "start" to "done" for the same plain file. One run
// of each after a short warm-up run of the host; the host alone runs
// first, on a copy of the file.

#include "app/crypto/media/media_seal.h"
#include "app/data/secure_backend.h"
#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "bench/state/road_bench_common.h"
#include "bench/support/minute_of_speech.h"
#include "channels/binary_messenger.h"
#include "channels/method_channel.h"
#include "host/transcriber_channel.h"
#include "tests/support/memory_secure_backend.h"

#include <QCoreApplication>
#include <QFile>

using namespace Qt::StringLiterals;
using namespace velkani;

namespace {

// The host alone: "start" to "done", in ms.
double hostAlone(const QString& path)
{
    channels::ChannelPipe pipe;
    host::TranscriberChannel transcriber(pipe.hostEnd());
    channels::MethodChannel calls(pipe.appEnd(), u"velkani/transcriber"_s);
    QString ending;
    calls.setHandler([&](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
        const channels::EncodableValue* type = call.arguments.map() ? call.arguments.map()->find(u"type") : nullptr;
        const QString* name = type ? type->get<QString>() : nullptr;
        if (name && (*name == u"done"_s || *name == u"error"_s || *name == u"cancelled"_s))
            ending = *name;
        reply(channels::MethodResult::success());
    });
    const auto start = bench::Steady::now();
    const channels::MethodResult started = bench::take(calls.call(u"start"_s,
        channels::EncodableMap { { u"path"_s, path }, { u"locale"_s, u"en-US"_s }, { u"run"_s, std::int64_t(1) } }));
    if (!started.ok())
        bench::fail("the host's transcriber did not start");
    while (ending.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double ms = bench::msSince(start);
    if (ending != u"done"_s)
        bench::fail("the host's transcriber ended without done");
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    test::MemorySecureBackend settings;
    SecureBackend::setInstance(&settings);

    QTemporaryDir dir;
    const QString plain = bench::minuteOfSpeech(dir);
    if (plain.isEmpty())
        bench::fail("espeak-ng could not speak the recording");
    const double seconds = bench::speechSeconds(plain);
    // A first short run reads the model from disk; it is not counted.
    const QString warmUp = dir.filePath(u"warm.wav"_s);
    if (!test::speakInto(warmUp, u"hello"_s))
        bench::fail("espeak-ng could not speak the warm-up");
    hostAlone(warmUp);
    const QString copy = dir.filePath(u"host.wav"_s);
    QFile::copy(plain, copy);
    const double aloneMs = hostAlone(copy);

    double appMs = 0;
    qint64 chars = 0;
    {
        AppState state(StateRole::headless);
        bench::settle(state.loadSettings());
        // Sealed as the recorder's files are, into the account's recordings.
        const QString key = u"rec-1.m4a.enc"_s;
        VelkaniStorage& storage = VelkaniStorage::instance();
        const MediaV2Key sealed
            = bench::take(MediaCryptoV2::sealFile(plain, *storage.sealedBlobPath(u"recordings", key)));
        storage.recordingIndex[key]
            = Json { { "k", sealed.encode() }, { "ts", 1 }, { "ms", qint64(seconds * 1000) }, { "ct", "audio/wav" } };
        channels::ChannelPipe pipe;
        host::TranscriberChannel transcriber(pipe.hostEnd());
        state.setHostMessenger(&pipe.appEnd());
        CallTranscripts& transcripts = state.calls().transcripts();
        transcripts.setTranscriptLang(u"en-US"_s);

        const auto start = bench::Steady::now();
        const std::optional<QString> failure = bench::take(transcripts.transcribeRecording(key));
        appMs = bench::msSince(start);
        if (failure)
            bench::fail(failure->toStdString());
        chars = storage.transcriptIndex.begin()->second.value("chars", qint64(0));
        state.setHostMessenger(nullptr);
    }
    std::printf("a %.1f s recording of speech, one run each, ms\n", seconds);
    std::printf("  host alone, start to done          %9.1f\n", aloneMs);
    std::printf("  through the app, sealed to sealed  %9.1f  (%+.1f%%)\n", appMs, (appMs - aloneMs) / aloneMs * 100);
    std::printf("  transcript                         %9lld chars\n", static_cast<long long>(chars));
    SecureBackend::setInstance(nullptr);
    return 0;
}
