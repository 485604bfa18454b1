// Setting up a voice call on loopback: from the caller's offer to both
// ends active for two one-to-one call engines whose signals cross the
// event loop, against the bare pair of peer connections of the media
// engine negotiated directly, in the same run (test sources, 127.0.0.1).

#include "bench/calls/engine_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Times voice call setup at two levels: two call engines that signal each other through the event
// loop, and two bare peer connections negotiated by hand. Both report manual time taken from their
// own timer, so teardown is never counted. The engine pair is built before its timer starts, while
// the bare pair's timer also covers creating the connections and opening the audio. An attempt
// that times out still sets its time and is then marked as an error.
void BM_EngineOfferToActive(benchmark::State& state)
{
    for (auto _ : state) {
        EnginePair pair;
        QElapsedTimer timer;
        timer.start();
        auto placing = pair.caller->startCall(u"bob"_s);
        const bool up = spinUntil([&] { return pair.active(); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!up)
            state.SkipWithError("the engines did not reach active");
        pair.end();
    }
}
BENCHMARK(BM_EngineOfferToActive)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BarePeerConnectionPair(benchmark::State& state)
{
    // Fetched ahead of the loop, so creating the shared engine on first use cannot fall into these
    // timings.
    MediaEngine& engine = loopbackEngine();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        PeerConnectionPtr a = wait(engine.createPeerConnection({}));
        PeerConnectionPtr b = wait(engine.createPeerConnection({}));
        StreamPtr mediaA = wait(engine.devices().getUserMedia(kVoice));
        StreamPtr mediaB = wait(engine.devices().getUserMedia(kVoice));
        for (const TrackPtr& track : mediaA->tracks())
            wait(a->addTrack(track, mediaA));
        for (const TrackPtr& track : mediaB->tracks())
            wait(b->addTrack(track, mediaB));
        // The handlers take raw pointers. Capturing the shared pointers instead would make each
        // connection hold the other, and neither would be freed at the end of the iteration.
        QObject::connect(a.get(), &PeerConnection::iceCandidate, a.get(),
            [peer = b.get()](const IceCandidate& candidate) { wait(peer->addCandidate(candidate)); });
        QObject::connect(b.get(), &PeerConnection::iceCandidate, b.get(),
            [peer = a.get()](const IceCandidate& candidate) { wait(peer->addCandidate(candidate)); });
        // The order matters: an answer can only be made once b has the offer, and a can only take
        // an answer after setting its own offer.
        const SessionDescription offer = wait(a->createOffer());
        wait(a->setLocalDescription(offer));
        wait(b->setRemoteDescription(offer));
        const SessionDescription answer = wait(b->createAnswer());
        wait(b->setLocalDescription(answer));
        wait(a->setRemoteDescription(answer));
        // Each end reaches connected on its own, so both are asked. After 30 s without success
        // `spinUntil` gives up and returns false.
        const bool up = spinUntil([&] {
            return a->connectionState() == PeerConnectionState::connected
                && b->connectionState() == PeerConnectionState::connected;
        });
        // Nanoseconds to seconds: 250,000,000 become 0.25. With manual time each iteration has to
        // set this, the failed ones included.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!up)
            state.SkipWithError("the connections did not connect");
        for (const PeerConnectionPtr& pc : { a, b })
            wait(pc->close());
        mediaA->dispose();
        mediaB->dispose();
        // The condition never holds, so this always runs the event loop for about 300 ms and lets
        // what the closing left queued finish before the next pair starts.
        spinUntil([] { return false; }, 300);
    }
}
BENCHMARK(BM_BarePeerConnectionPair)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace velkani

// The application object comes first, because the calls and their queued signals need its event
// loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
