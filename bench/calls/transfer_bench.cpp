// A 200 MiB archive between two transfer engines over loopback webrtcbin,
// against reading and hashing the same file alone in the same slices. Both
// sides share this process, so the peak resident growth counts both.

#include "app/calls/gst/gst_media_engine.h"
#include "app/calls/transfer_engine.h"
#include "app/crypto/primitives/digest.h"
#include "bench/support/large_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Measures sending a 200 MiB file from one transfer engine to another, with reading and hashing an
// equal file as the baseline. The two engines post their signals to each other through the event
// loop, while one coroutine per side writes its outcome into an optional that the benchmark polls.
// The peak memory mark of the process is reset before each measured run, so the counter shows
// growth during that run and not the highest use since the start.
constexpr qint64 kArchiveBytes = 200LL * 1024 * 1024;
// The archive is 6,400 of these slices exactly.
constexpr qint64 kSlice = 32'768;

QString makeArchive(const QString& folder)
{
    const QString path = folder + u"/out.archive"_s;
    bench::writeLargeFile(path, kArchiveBytes);
    return path;
}

// Peak resident bytes since the last reset (VmHWM), and its reset.
qint64 peakResidentNow()
{
    // Linux only: the kernel gives the peak as a text line in kB. For "VmHWM: 1234 kB" the six
    // characters of the label are cut, 1234 is read and 1,263,616 bytes are returned. If the file
    // cannot be opened or has no such line, the result is 0.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.sliced(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

void restartPeak()
{
    // Writing 5 sets the peak back to the present resident size. If the file cannot be opened, the
    // old peak stays and growth below it does not show.
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The path is taken by value because the coroutine outlives the caller's temporary. `done` stays
// empty until the transfer ends, which keeps "still running" apart from "failed"; what it points
// to has to outlive the task.
QCoro::Task<> receiveInto(TransferEngine* engine, QString path, std::optional<bool>* done)
{
    auto receiving = engine->startReceive(std::move(path));
    const std::optional<QString> received = co_await std::move(receiving);
    *done = received.has_value();
}

// The sending twin of `receiveInto`: a failed send stores false, so the waiting loop ends in that
// case too.
QCoro::Task<> sendFrom(TransferEngine* engine, QString path, std::optional<bool>* done)
{
    auto sending = engine->startSend(std::move(path));
    const bool sent = co_await std::move(sending);
    *done = sent;
}

void BM_TransferOverLoopback(benchmark::State& state)
{
    // Has to come before `fromEnvironment` on the next line, which would otherwise miss it.
    qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
    auto media = gst::makeGstMediaEngine(gst::GstEngineSettings::fromEnvironment());
    QTemporaryDir dir;
    const QString archive = makeArchive(dir.path());
    for (auto _ : state) {
        state.PauseTiming();
        // Both pointers exist before either engine, since each engine's callback refers to the
        // other's pointer. The sender is built while `receiver` is still null, which works because
        // the callback only follows the reference when a signal is delivered.
        std::unique_ptr<TransferEngine> sender;
        std::unique_ptr<TransferEngine> receiver;
        const auto engineFor = [&](std::unique_ptr<TransferEngine>& peer) {
            TransferCallbacks callbacks;
            callbacks.iceServers = []() -> QCoro::Task<Json> { co_return Json::array(); };
            callbacks.signal = [&peer](const Json& signal) {
                QTimer::singleShot(0, [&peer, signal] {
                    auto applying = peer->onSignal(signal);
                    Q_UNUSED(applying);
                });
            };
            return std::make_unique<TransferEngine>(std::move(callbacks), [&]() -> MediaEngine& { return *media; });
        };
        sender = engineFor(receiver);
        receiver = engineFor(sender);
        std::optional<bool> sent;
        std::optional<bool> received;
        // The order matters: after the reset the peak equals the present use, so `before` is the
        // level the growth starts from.
        restartPeak();
        const qint64 before = peakResidentNow();
        state.ResumeTiming();
        // The receiver is started first, so it is already under way when the sender's first signal
        // is delivered.
        auto receiving = receiveInto(receiver.get(), dir.path() + u"/in.archive"_s, &received);
        auto sending = sendFrom(sender.get(), archive, &sent);
        Q_UNUSED(receiving);
        Q_UNUSED(sending);
        // Waits for both outcomes, success or not, because the two sides can finish at different
        // times.
        while (!sent || !received)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        state.PauseTiming();
        // Reports the sender's error if it has one, then the receiver's, then the plain word.
        if (!*sent || !*received)
            state.SkipWithError(
                sender->error().value_or(receiver->error().value_or(u"failed"_s)).toStdString().c_str());
        // Bytes to MiB: a growth of 52,428,800 shows as 50.
        state.counters["peak_growth_MiB"] = double(peakResidentNow() - before) / (1 << 20);
        receiver->finishImport(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
}
BENCHMARK(BM_TransferOverLoopback)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ReadAndHash(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString archive = makeArchive(dir.path());
    for (auto _ : state) {
        restartPeak();
        const qint64 before = peakResidentNow();
        QFile file(archive);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot read");
        Sha256 hash;
        while (true) {
            const QByteArray slice = file.read(kSlice);
            // An empty slice is the end of the file; it comes after the last full one.
            if (slice.isEmpty())
                break;
            // A view of the slice without a copy, valid only until the slice goes at the end of
            // this round.
            hash.add(ByteView(reinterpret_cast<const std::uint8_t*>(slice.constData()), size_t(slice.size())));
        }
        benchmark::DoNotOptimize(hash.finish());
        state.counters["peak_growth_MiB"] = double(peakResidentNow() - before) / (1 << 20);
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
}
BENCHMARK(BM_ReadAndHash)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace velkani

// The application object is made before the benchmarks run, as the signals between the engines are
// delivered by its event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
