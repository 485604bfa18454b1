// How soon a shared screen shows at the peer: from `startScreenShare` in a
// connected voice call to the peer's first decoded screen frame, against
// the first camera frame of a video call from its offer, in the same run
// (two call engines on loopback, test sources, the X display of DISPLAY:
// run it under Xvfb).

#include "bench/calls/engine_pair.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The peer's remote renderer showed a frame after `seen` frames.
bool framesAfter(const EnginePair& pair, quint64 seen)
{
    return pair.callee->remoteRenderer() && pair.callee->remoteRenderer()->framesRendered() > seen;
}

void BM_ScreenShareToFirstPeerFrame(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display to share (run under Xvfb)");
        return;
    }
    for (auto _ : state) {
        EnginePair pair;
        auto placing = pair.caller->startCall(u"bob"_s);
        if (!spinUntil([&] { return pair.active(); })) {
            state.SkipWithError("the engines did not reach active");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        const std::optional<QString> refusal = wait(pair.caller->startScreenShare());
        const bool shown = !refusal && spinUntil([&] { return framesAfter(pair, 0); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!shown) {
            const std::string why = refusal ? refusal->toStdString() : "no screen frame at the peer";
            state.SkipWithError(why.c_str());
        }
        pair.end();
    }
}
BENCHMARK(BM_ScreenShareToFirstPeerFrame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_VideoCallToFirstPeerFrame(benchmark::State& state)
{
    for (auto _ : state) {
        EnginePair pair;
        QElapsedTimer timer;
        timer.start();
        auto placing = pair.caller->startCall(u"bob"_s, true);
        const bool shown = spinUntil([&] { return framesAfter(pair, 0); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!shown)
            state.SkipWithError("no camera frame at the peer");
        pair.end();
    }
}
BENCHMARK(BM_VideoCallToFirstPeerFrame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
