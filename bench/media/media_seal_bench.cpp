// Chunked (v2) media sealing and opening: single 1 MiB chunks and whole
// files, each with its rate as a share of `openssl speed -evp aes-256-gcm`
// for 16 KiB blocks, which runs first in the same process.

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/random.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

namespace velkani {
namespace {

double g_opensslBytesPerSecond = 0;

// The key of a sealed file, waited for on the event loop.
MediaV2Key sealNow(const QString& plain, const QString& sealed)
{
    std::optional<MediaV2Key> key;
    auto job = [&]() -> QCoro::Task<> { key.emplace(co_await MediaCryptoV2::sealFile(plain, sealed)); };
    QCoro::waitFor(job());
    return *key;
}

// OpenSSL reports thousands of bytes per second on its last line.
double measureOpenssl()
{
    QProcess p;
    p.start(QStringLiteral("openssl"),
        { QStringLiteral("speed"), QStringLiteral("-evp"), QStringLiteral("aes-256-gcm"), QStringLiteral("-bytes"),
            QStringLiteral("16384"), QStringLiteral("-seconds"), QStringLiteral("3") });
    if (!p.waitForFinished(60000))
        return 0;
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const auto m
        = QRegularExpression(QStringLiteral("aes-256-gcm\\s+([0-9.]+)k"), QRegularExpression::CaseInsensitiveOption)
              .match(out);
    return m.hasMatch() ? m.captured(1).toDouble() * 1000.0 : 0;
}

void report(benchmark::State& state, qint64 bytesPerIteration)
{
    const double bytes = double(state.iterations()) * double(bytesPerIteration);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (g_opensslBytesPerSecond > 0)
        state.counters["of_openssl"] = benchmark::Counter(bytes / g_opensslBytesPerSecond, benchmark::Counter::kIsRate);
}

struct ChunkKey {
    QByteArray key = randomBytes(32);
    QByteArray np = randomBytes(8);
    std::span<const std::uint8_t, 32> k() const { return std::span<const std::uint8_t, 32>(bytesOf(key).first<32>()); }
    std::span<const std::uint8_t, 8> n() const { return std::span<const std::uint8_t, 8>(bytesOf(np).first<8>()); }
};

void BM_SealChunk(benchmark::State& state)
{
    const ChunkKey key;
    const QByteArray plain = randomBytes(MediaCryptoV2::kChunkSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(MediaCryptoV2::sealChunk(key.k(), key.n(), 0, 2, bytesOf(plain)));
    report(state, plain.size());
}

void BM_OpenChunk(benchmark::State& state)
{
    const ChunkKey key;
    const QByteArray sealed
        = MediaCryptoV2::sealChunk(key.k(), key.n(), 0, 2, bytesOf(randomBytes(MediaCryptoV2::kChunkSize)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MediaCryptoV2::openChunk(key.k(), key.n(), 0, 2, bytesOf(sealed)));
    report(state, MediaCryptoV2::kChunkSize);
}

// Whole files of 256 MiB through the page cache: reading, sealing or
// opening, hashing for the root and writing, chunks in flight on the worker
// pool. The files live in a new folder under VELKANI_BENCH_DIR when set
// (/dev/shm for memory without a disk behind it), else under the temporary
// folder.
constexpr qint64 kFileSize = 256 * 1048576;

void reportFile(benchmark::State& state)
{
    report(state, kFileSize);
    state.counters["workers"] = QThreadPool::globalInstance()->maxThreadCount();
}

QString benchFolder()
{
    const QString base = qEnvironmentVariable("VELKANI_BENCH_DIR");
    return base.isEmpty() ? QDir::tempPath() : base;
}

struct Files {
    QTemporaryDir dir { benchFolder() + QStringLiteral("/media_seal_bench-XXXXXX") };
    QString plain = dir.filePath(QStringLiteral("plain"));
    QString sealed = dir.filePath(QStringLiteral("sealed"));
    QString opened = dir.filePath(QStringLiteral("opened"));
    Files()
    {
        QFile f(plain);
        f.open(QIODevice::WriteOnly);
        f.write(randomBytes(kFileSize));
    }
};

// The folder's own rates for the same traffic without any cryptography:
// 256 MiB written into a new file in sealed chunks' writes, and read back in
// plain chunks' reads.
void BM_WriteFileRaw(benchmark::State& state)
{
    Files files;
    const QByteArray chunk = randomBytes(MediaCryptoV2::kSealedChunkSize);
    const qint64 n = kFileSize / MediaCryptoV2::kChunkSize;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(files.sealed);
        state.ResumeTiming();
        QFile f(files.sealed);
        f.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        for (qint64 i = 0; i < n; ++i)
            f.write(chunk);
    }
    reportFile(state);
}

void BM_ReadFileRaw(benchmark::State& state)
{
    Files files;
    QByteArray chunk(MediaCryptoV2::kChunkSize, Qt::Uninitialized);
    for (auto _ : state) {
        QFile f(files.plain);
        f.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        while (f.read(chunk.data(), chunk.size()) > 0) { }
    }
    reportFile(state);
}

void BM_SealFile(benchmark::State& state)
{
    Files files;
    for (auto _ : state) {
        // Into a new file, as the app seals: truncating the last run's
        // 256 MiB output would be timed too.
        state.PauseTiming();
        QFile::remove(files.sealed);
        state.ResumeTiming();
        benchmark::DoNotOptimize(sealNow(files.plain, files.sealed));
    }
    reportFile(state);
}

// The same pipeline with the sealed bytes dropped: its rate without the file
// system's writes.
void BM_SealFileToNull(benchmark::State& state)
{
    Files files;
    for (auto _ : state)
        benchmark::DoNotOptimize(sealNow(files.plain, QStringLiteral("/dev/null")));
    reportFile(state);
}

void BM_OpenFile(benchmark::State& state)
{
    Files files;
    const MediaV2Key key = sealNow(files.plain, files.sealed);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(files.opened);
        state.ResumeTiming();
        QCoro::waitFor(MediaCryptoV2::openFile(files.sealed, files.opened, key));
    }
    reportFile(state);
}

void BM_OpenBytes(benchmark::State& state)
{
    Files files;
    const MediaV2Key key = sealNow(files.plain, files.sealed);
    QFile f(files.sealed);
    f.open(QIODevice::ReadOnly);
    const QByteArray sealed = f.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(MediaCryptoV2::openBytes(sealed, key));
    reportFile(state);
}

BENCHMARK(BM_SealChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenChunk)->Unit(benchmark::kMicrosecond);
// A whole file takes a few hundred milliseconds: two seconds of them each,
// so that the first run's cold buffers and page cache weigh little.
void wholeFile(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

BENCHMARK(BM_WriteFileRaw)->Apply(wholeFile);
BENCHMARK(BM_ReadFileRaw)->Apply(wholeFile);
BENCHMARK(BM_SealFile)->Apply(wholeFile);
BENCHMARK(BM_SealFileToNull)->Apply(wholeFile);
BENCHMARK(BM_OpenFile)->Apply(wholeFile);
BENCHMARK(BM_OpenBytes)->Apply(wholeFile);

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    velkani::g_opensslBytesPerSecond = velkani::measureOpenssl();
    std::printf(
        "openssl speed -evp aes-256-gcm, 16384-byte blocks: %.1f MB/s\n", velkani::g_opensslBytesPerSecond / 1e6);
    std::printf("files under %s\n", qPrintable(velkani::benchFolder()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
