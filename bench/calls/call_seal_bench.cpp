// Sealing call frames: the cost of sealing and opening one frame of the
// sizes a 640 by 360 VP8 stream and an Opus stream send, and the process
// CPU of a 30 s loopback call (audio and 640 by 360 video at 24 frames per
// second, test sources) sealed, against the same call unsealed.

#include "app/calls/gst/frame_seal.h"
#include "app/calls/gst/gst_media_engine.h"
#include "app/calls/media_e2ee.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Measures what frame sealing costs in two settings. One seals or opens a single buffer over and
// over; the other joins two peer connections of one engine in a real call and reads the CPU of the
// process with and without `MediaE2ee`. Both ends of the call live in this process and share its
// event loop, so each negotiation step is waited for in turn and candidates go straight from one
// connection to the other. Sealing is attached to each end in the middle of the offer and answer
// exchange and disposed before that end's connection closes.
const QByteArray kSalt("wandolu-frost-pq4k-z8");

void BM_SealFrame(benchmark::State& state)
{
    // Built before the loop, so making the key and its frame state stays out of the timing.
    const gst::FrameKey key(MediaE2ee::newKey(), kSalt);
    const QByteArray frame(state.range(0), '\x42');
    for (auto _ : state)
        benchmark::DoNotOptimize(key.seal(frame));
    // Counts plaintext bytes: 1,000 iterations at Arg(120) report 120,000 bytes.
    state.SetBytesProcessed(state.iterations() * frame.size());
}
// An Opus packet, a VP8 delta frame and a VP8 key frame at 640 by 360.
BENCHMARK(BM_SealFrame)->Arg(120)->Arg(4'000)->Arg(30'000);

void BM_OpenFrame(benchmark::State& state)
{
    const gst::FrameKey key(MediaE2ee::newKey(), kSalt);
    // Sealed once, outside the timing; each iteration opens these same bytes again with the key
    // that sealed them.
    const QByteArray sealed = key.seal(QByteArray(state.range(0), '\x42'));
    for (auto _ : state)
        benchmark::DoNotOptimize(key.open(sealed));
    // Counts the sealed size, not the argument, so whatever sealing adds to a frame is part of
    // this rate but not of the one in BM_SealFrame.
    state.SetBytesProcessed(state.iterations() * sealed.size());
}
BENCHMARK(BM_OpenFrame)->Arg(120)->Arg(4'000)->Arg(30'000);

// Runs a nested event loop until the task finishes, so signals and timers of both ends are still
// handled while a step is waited for.
template <typename T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// User plus system time of all threads of the process, so work done on media threads counts as
// well as that of the main thread.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // 2 s and 500,000 us become 2.5.
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One end of the call. `e2ee` stays null in the unsealed run, which the teardown tests for.
struct Side {
    PeerConnectionPtr connection;
    StreamPtr media;
    std::unique_ptr<MediaE2ee> e2ee;
};

// One call between two connections of `engine`, `sealed` or not, held for
// the benchmark's seconds; the CPU of the whole process while it runs.
void runCall(benchmark::State& state, bool sealed)
{
    auto engine = gst::makeGstMediaEngine(gst::GstEngineSettings { { u"127.0.0.1"_s }, false, true });
    // One key for both ends, since each has to open the frames the other seals.
    const QByteArray key = MediaE2ee::newKey();
    const Json constraints = { { "audio", true },
        { "video",
            { { "width", { { "ideal", 640 } } }, { "height", { { "ideal", 360 } } },
                { "frameRate", { { "ideal", 24 } } } } } };
    for (auto _ : state) {
        Side a;
        Side b;
        for (Side* side : { &a, &b }) {
            side->connection = wait(engine->createPeerConnection({}));
            side->media = wait(engine->devices().getUserMedia(constraints));
            for (const TrackPtr& track : side->media->tracks())
                wait(side->connection->addTrack(track, side->media));
        }
        // Connected before any description is set, because a candidate signalled earlier than this
        // would be lost. The lambdas refer to the other Side, so both are declared in the same
        // scope and end together.
        QObject::connect(a.connection.get(), &PeerConnection::iceCandidate, a.connection.get(),
            [&b](const IceCandidate& candidate) { wait(b.connection->addCandidate(candidate)); });
        QObject::connect(b.connection.get(), &PeerConnection::iceCandidate, b.connection.get(),
            [&a](const IceCandidate& candidate) { wait(a.connection->addCandidate(candidate)); });
        // Returns at once in the unsealed run, so both runs go through the same negotiation code
        // and differ only by the sealing.
        auto protect = [&](Side& side) {
            if (!sealed)
                return;
            side.e2ee = std::make_unique<MediaE2ee>(key, engine->frameCryptors());
            wait(side.e2ee->start());
            wait(side.e2ee->sync(side.connection));
        };
        const SessionDescription offer = wait(a.connection->createOffer());
        wait(a.connection->setLocalDescription(offer));
        wait(b.connection->setRemoteDescription(offer));
        // The callee is protected once it knows the offer and before it makes its answer, the
        // caller before it applies that answer, so both ends are set up before the exchange
        // completes.
        protect(b);
        const SessionDescription answer = wait(b.connection->createAnswer());
        wait(b.connection->setLocalDescription(answer));
        protect(a);
        wait(a.connection->setRemoteDescription(answer));

        // Read after the negotiation, so opening the test sources and exchanging descriptions are
        // not in the CPU counters.
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        // The argument is in seconds and the clock in milliseconds: Arg(30) runs until 30,000 ms
        // have passed.
        while (clock.elapsed() < state.range(0) * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.counters["cpu_s"] = processCpuSeconds() - cpuBefore;
        // Divides by the time that really passed, not the time asked for: 6 CPU seconds over 30 s
        // give 0.2 of one core. Several busy threads can take it above 1.
        state.counters["cpu_share"] = state.counters["cpu_s"] / (double(clock.elapsed()) / 1000.0);
        // The sealing goes first, while its connection is still open, and the media last, after
        // the connection that carries its tracks has closed.
        for (Side* side : { &a, &b }) {
            if (side->e2ee)
                wait(side->e2ee->dispose());
            wait(side->connection->close());
            side->media->dispose();
        }
    }
}

void BM_LoopbackCallSealed(benchmark::State& state)
{
    runCall(state, true);
}
void BM_LoopbackCallUnsealed(benchmark::State& state)
{
    runCall(state, false);
}
// One iteration already lasts the 30 s of the argument, so the count is fixed at one instead of
// being left to the library to choose.
BENCHMARK(BM_LoopbackCallSealed)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LoopbackCallUnsealed)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, as the calls depend on its event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
