// A 200 MiB delta through a sealed sync session over the peer-connection
// link on loopback, against a plain copy of the same file on the same disk.

#include "app/calls/gst/gst_media_engine.h"
#include "app/sync/rtc_sync_link.h"
#include "app/sync/sealed_transport.h"
#include "app/sync/sync_session.h"
#include "bench/support/large_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qint64 kDeltaBytes = 200LL * 1024 * 1024;

QString makeDelta(const QString& folder)
{
    const QString path = folder + u"/delta.vlkb"_s;
    bench::writeLargeFile(path, kDeltaBytes);
    return path;
}

// Coroutines and queued signals on this thread move on only while this loop processes events.
// There is no time limit, so a step that is waited for has to set its flag on failure too, as
// openSide and runSide do after catching a SyncFailure.
void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One end of the link. `done` serves two phases, the opening and then the session, and tells only
// that the phase ended; `transport` or `result` tells whether it succeeded.
struct Side {
    std::shared_ptr<RtcSyncLink> link;
    std::shared_ptr<SyncTransport> transport;
    std::optional<SyncResult> result;
    std::optional<QString> failure;
    bool done = false;
};

QCoro::Task<> openSide(Side& side, bool initiator)
{
    try {
        auto opening = side.link->open(initiator);
        side.transport = co_await std::move(opening);
    } catch (const SyncFailure& failure) {
        side.failure = failure.reason();
    }
    side.done = true;
}

QCoro::Task<> runSide(Side& side, std::shared_ptr<SyncSession> session)
{
    // Still true from the opening. The task runs up to its first suspension as soon as it is
    // called, so this takes effect before the caller's spinUntil, which would otherwise return at
    // once.
    side.done = false;
    try {
        auto running = session->run();
        side.result = co_await std::move(running);
    } catch (const SyncFailure& failure) {
        side.failure = failure.reason();
    }
    side.done = true;
}

// A fixed manifest and an import that reports 1 without reading the file keep database work out of
// the measured time. With no delta, as for side b, the session gets nothing to send.
SyncSessionHooks hooksFor(std::optional<QString> delta)
{
    SyncSessionHooks hooks;
    hooks.manifest = []() -> QCoro::Task<Json> { co_return Json { { "v", 1 } }; };
    hooks.delta = [delta](Json) -> QCoro::Task<std::optional<QString>> { co_return delta; };
    hooks.importDelta = [](QString) -> QCoro::Task<std::optional<qint64>> { co_return 1; };
    return hooks;
}

void BM_SealedSessionOverLink(benchmark::State& state)
{
    qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
    auto engine = gst::makeGstMediaEngine(gst::GstEngineSettings::fromEnvironment());
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(u"in"_s);
    for (auto _ : state) {
        state.PauseTiming();
        // The session deletes the delta it sent, so each run makes its own.
        const QString delta = makeDelta(dir.path());
        Side a;
        Side b;
        // Takes the side by reference and looks up its link only when a signal fires, because a's
        // link is created while b.link is still null.
        const auto linkFor = [&](Side& peer) {
            return RtcSyncLink::create(*engine,
                RtcSyncLinkHooks { []() -> QCoro::Task<Json> { co_return Json::array(); }, {},
                    [&peer](Json signal) {
                        // Queued, so the signal is applied from the event loop and not inside the
                        // sending link's own call; the captured pointer keeps the receiving link
                        // alive until then.
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(),
                            [link = peer.link, signal] {
                                auto applying = link->onSignal(signal);
                                Q_UNUSED(applying);
                            },
                            Qt::QueuedConnection);
                    } });
        };
        a.link = linkFor(b);
        b.link = linkFor(a);
        auto openingB = openSide(b, false);
        auto openingA = openSide(a, true);
        spinUntil([&] { return a.done && b.done; });
        if (!a.transport || !b.transport) {
            state.SkipWithError("the link did not open");
            return;
        }
        std::array<std::uint8_t, 32> syncKey {};
        // Both ends derive from the same key, sid and label; only the last argument differs, true
        // for the end that opened as initiator.
        syncKey.fill(0x33);
        const QByteArray sid = "YmVuY2gtc2lk"_ba;
        auto sessionA = SyncSession::create(std::make_shared<SealedTransport>(a.transport,
                                                SyncKeys::derive(syncKey, sid, u"velkani-rtc-sync-v1"_s, true)),
            hooksFor(delta), dir.path() + u"/in"_s);
        auto sessionB = SyncSession::create(std::make_shared<SealedTransport>(b.transport,
                                                SyncKeys::derive(syncKey, sid, u"velkani-rtc-sync-v1"_s, false)),
            hooksFor(std::nullopt), dir.path() + u"/in"_s);
        a.transport.reset();
        b.transport.reset();
        // The clock covers the two sessions alone: writing the delta, opening the link and
        // deriving the keys are already over.
        state.ResumeTiming();
        auto runningA = runSide(a, sessionA);
        auto runningB = runSide(b, sessionB);
        spinUntil([&] { return a.done && b.done; });
        state.PauseTiming();
        if (!a.result || !b.result)
            state.SkipWithError(a.failure.value_or(b.failure.value_or(u"failed"_s)).toStdString().c_str());
        QCoro::waitFor(a.link->dispose());
        QCoro::waitFor(b.link->dispose());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kDeltaBytes);
}
BENCHMARK(BM_SealedSessionOverLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RawCopy(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString delta = makeDelta(dir.path());
    for (auto _ : state) {
        QFile source(delta);
        QFile target(dir.path() + u"/copy.vlkb"_s);
        if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot copy");
        // The same reads of 32 KiB that the session makes.
        while (true) {
            // 200 MiB in pieces of 32 KiB is 6,400 reads with data; the next one returns empty and
            // ends the loop.
            const QByteArray chunk = source.read(32'768);
            if (chunk.isEmpty())
                break;
            target.write(chunk);
        }
        // Closed while the clock runs, so that handing the last buffered bytes to the system
        // counts as well.
        target.close();
        state.PauseTiming();
        target.remove();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kDeltaBytes);
}
BENCHMARK(BM_RawCopy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run: spinUntil processes its events, and the links'
    // signals are queued on its instance.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
