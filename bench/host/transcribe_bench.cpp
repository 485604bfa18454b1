// Transcribing a recording of a minute of speech (espeak-ng, read at its
// own rate) through the transcriber channel as the app drives it: the wall
// time from "start" to "done" against the recording's length.

#include "bench/support/minute_of_speech.h"
#include "channels/binary_messenger.h"
#include "host/transcriber_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace velkani::host {
namespace {

// The recording is made first, then a TranscriberChannel and a MethodChannel are joined by an
// in-process pipe. Each pass sends "start" and runs the event loop while the handler counts final
// texts and waits for the event that ends the run. The handler and the loop share ending and
// finals, which are cleared before each start.
void BM_transcribeAMinuteOfSpeech(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = bench::minuteOfSpeech(dir);
    if (path.isEmpty()) {
        state.SkipWithError("espeak-ng could not speak the recording");
        return;
    }
    const double seconds = bench::speechSeconds(path);

    channels::ChannelPipe pipe;
    TranscriberChannel transcriber(pipe.hostEnd());
    channels::MethodChannel calls(pipe.appEnd(), u"velkani/transcriber"_s);
    QString ending;
    int finals = 0;
    double wall = 0;
    calls.setHandler([&](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
        // Stays null when the arguments are no map or hold no type. Such a call is answered but
        // changes nothing.
        const channels::EncodableValue* type = call.arguments.map() ? call.arguments.map()->find(u"type") : nullptr;
        const QString* name = type ? type->get<QString>() : nullptr;
        // Any named type besides "final" and "partial" ends the wait, so a failure stops the loop
        // as well as "done" does.
        if (name && *name == u"final"_s)
            ++finals;
        else if (name && *name != u"partial"_s)
            ending = *name;
        reply(channels::MethodResult::success());
    });

    for (auto _ : state) {
        ending.clear();
        finals = 0;
        QElapsedTimer timer;
        timer.start();
        auto starting = calls.call(u"start"_s,
            channels::EncodableMap { { u"path"_s, path }, { u"locale"_s, u"en-US"_s }, { u"run"_s, std::int64_t(1) } });
        const channels::MethodResult started = QCoro::waitFor(std::move(starting));
        if (!started.ok()) {
            state.SkipWithError("the transcriber did not start");
            return;
        }
        // The handler runs while events are processed, so without this pumping the ending would
        // not arrive. If it came during the wait for the start, the loop is skipped.
        while (ending.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        wall = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wall);
        if (ending != u"done"_s)
            state.SkipWithError("the transcriber ended without done");
    }
    state.counters["recording_s"] = seconds;
    state.counters["finals"] = finals;
    // A 60 s recording finished in 12 s gives 5.
    state.counters["times_realtime"] = wall > 0 ? seconds / wall : 0;
}
BENCHMARK(BM_transcribeAMinuteOfSpeech)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace velkani::host

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
