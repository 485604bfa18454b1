// Sealing an hour-long call recording (16 kHz mono 16-bit WAV, as the host's
// recorder writes it) file to file in the chunked sealed form, as the state
// seals every finished recording, against a plain copy of the same file;
// each with the growth of the process's peak resident memory.

#include "app/crypto/media/media_seal.h"
#include "bench/support/large_file.h"
#include "bench/support/peak_memory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

namespace velkani {
namespace {

// 44 header bytes and 32,000 bytes a second for an hour.
constexpr qint64 kHourBytes = 44 + qint64(32'000) * 3600;

struct Recording {
    QTemporaryDir dir;
    QString raw = dir.filePath(QStringLiteral("grec-c4llc4ll-p1.wav"));
    QString out = dir.filePath(QStringLiteral("rec-1.m4a.enc"));
    Recording() { bench::writeLargeFile(raw, kHourBytes); }
};

void reportPeak(benchmark::State& state, qint64 before)
{
    state.counters["peak_growth_MiB"] = double(bench::peakResidentNow() - before) / (1 << 20);
}

void BM_SealHourRecording(benchmark::State& state)
{
    Recording recording;
    for (auto _ : state) {
        bench::restartPeak();
        const qint64 before = bench::peakResidentNow();
        auto sealing = [&]() -> QCoro::Task<> {
            auto key = co_await MediaCryptoV2::sealFile(recording.raw, recording.out);
            benchmark::DoNotOptimize(key);
        };
        QCoro::waitFor(sealing());
        reportPeak(state, before);
    }
    state.SetBytesProcessed(state.iterations() * kHourBytes);
}
BENCHMARK(BM_SealHourRecording)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyHourRecording(benchmark::State& state)
{
    Recording recording;
    for (auto _ : state) {
        bench::restartPeak();
        const qint64 before = bench::peakResidentNow();
        if (!QFile::copy(recording.raw, recording.out))
            state.SkipWithError("cannot copy");
        reportPeak(state, before);
    }
    state.SetBytesProcessed(state.iterations() * kHourBytes);
}
BENCHMARK(BM_CopyHourRecording)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
