// Setting up a voice call on loopback: from the caller's offer to both
// ends active for two one-to-one call engines whose signals cross the
// event loop, against the bare pair of peer connections of the media
// engine negotiated directly, in the same run (test sources, 127.0.0.1).

#include "app/calls/call_engine.h"
#include "app/calls/gst/gst_media_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const Json kVoice = { { "audio", true }, { "video", false } };

MediaEngine& loopbackEngine()
{
    // Kept to the end of the process, as the app keeps its engine.
    static MediaEngine* engine
        = gst::makeGstMediaEngine(gst::GstEngineSettings { { u"127.0.0.1"_s }, false, true }).release();
    return *engine;
}

template <typename T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

template <typename Predicate> bool spinUntil(Predicate holds, int timeoutMs = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!holds() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return holds();
}

// Two engines whose signals reach each other queued, in order, as the
// state hands received signals on.
struct EnginePair {
    std::unique_ptr<CallEngine> caller;
    std::unique_ptr<CallEngine> callee;

    EnginePair()
    {
        caller = make([this] { return callee.get(); }, u"alice"_s);
        callee = make([this] { return caller.get(); }, u"bob"_s);
    }

    static std::unique_ptr<CallEngine> make(std::function<CallEngine*()> other, QString me)
    {
        CallEngineCallbacks callbacks;
        callbacks.send = [other, me](const QString&, const Json& signal) {
            CallEngine* peer = other();
            QTimer::singleShot(0, peer, [peer, me, signal] {
                auto handling = peer->handleCtl(me, signal);
                Q_UNUSED(handling);
            });
        };
        callbacks.noiseCancel = [] { return true; };
        return std::make_unique<CallEngine>(
            std::move(callbacks), []() -> MediaEngine& { return loopbackEngine(); }, CallEngineSettings {});
    }
};

void BM_EngineOfferToActive(benchmark::State& state)
{
    for (auto _ : state) {
        EnginePair pair;
        // Answering starts as soon as the ring begins, as an auto-answer.
        QObject::connect(pair.callee.get(), &CallEngine::changed, pair.callee.get(), [&pair] {
            if (pair.callee->phase() == CallPhase::incoming) {
                auto answering = pair.callee->accept();
                Q_UNUSED(answering);
            }
        });
        QElapsedTimer timer;
        timer.start();
        auto placing = pair.caller->startCall(u"bob"_s);
        const bool up = spinUntil(
            [&] { return pair.caller->phase() == CallPhase::active && pair.callee->phase() == CallPhase::active; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!up)
            state.SkipWithError("the engines did not reach active");
        pair.caller->hangUp();
        spinUntil([&] { return pair.callee->phase() != CallPhase::active; }, 5'000);
        pair.callee->shutdown();
        spinUntil([] { return false; }, 300);
    }
}
BENCHMARK(BM_EngineOfferToActive)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BarePeerConnectionPair(benchmark::State& state)
{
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
        QObject::connect(a.get(), &PeerConnection::iceCandidate, a.get(),
            [peer = b.get()](const IceCandidate& candidate) { wait(peer->addCandidate(candidate)); });
        QObject::connect(b.get(), &PeerConnection::iceCandidate, b.get(),
            [peer = a.get()](const IceCandidate& candidate) { wait(peer->addCandidate(candidate)); });
        const SessionDescription offer = wait(a->createOffer());
        wait(a->setLocalDescription(offer));
        wait(b->setRemoteDescription(offer));
        const SessionDescription answer = wait(b->createAnswer());
        wait(b->setLocalDescription(answer));
        wait(a->setRemoteDescription(answer));
        const bool up = spinUntil([&] {
            return a->connectionState() == PeerConnectionState::connected
                && b->connectionState() == PeerConnectionState::connected;
        });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!up)
            state.SkipWithError("the connections did not connect");
        for (const PeerConnectionPtr& pc : { a, b })
            wait(pc->close());
        mediaA->dispose();
        mediaB->dispose();
        spinUntil([] { return false; }, 300);
    }
}
BENCHMARK(BM_BarePeerConnectionPair)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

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
