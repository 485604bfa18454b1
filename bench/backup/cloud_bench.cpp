// A backup file up to and down from the cloud service of the local relay
// over TLS on loopback (signed control requests, 8 MiB parts to the links
// it hands out, the download from its link), against a plain copy of the
// same file.

#include "app/backup/backup_names.h"
#include "app/backup/cloud_destination.h"
#include "app/backup/file_copy.h"
#include "tests/backup/local_cloud.h"
#include "tests/support/await.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qint64 kMiB = 1048576;
const QByteArray kSeed(32, '\x42');

QString sourceOf(const QTemporaryDir& dir, qint64 size)
{
    const QString path = dir.path() + u"/source"_s;
    QFile out(path);
    if (out.size() == size)
        return path;
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(kMiB, '\0');
    for (qint64 i = 0; i < kMiB; ++i)
        block[i] = char(i * 7 + (i >> 11));
    for (qint64 i = 0; i < size / kMiB; ++i)
        out.write(block);
    return path;
}

void cloudRoundTrip(benchmark::State& state, const QTemporaryDir& dir)
{
    const qint64 size = state.range(0) * kMiB;
    const QString source = sourceOf(dir, size);
    CloudDestination cloud(u"eu"_s, kSeed);
    const QString name = BackupNames::make(QDateTime::currentDateTimeUtc(), u"0a1b2c3d"_s);
    for (auto _ : state) {
        test::await(cloud.upload(source, name, {}));
        const std::vector<RemoteBackup> listed = test::await(cloud.list());
        test::await(cloud.download(listed.front(), dir.path() + u"/back"_s, {}));
        test::await(cloud.remove(listed.front()));
    }
    if (QFile(dir.path() + u"/back"_s).size() != size)
        state.SkipWithError("the file came back with another length");
    state.counters["MiB_per_s"]
        = benchmark::Counter(static_cast<double>(2 * size) / kMiB, benchmark::Counter::kIsIterationInvariantRate);
}

void plainCopy(benchmark::State& state, const QTemporaryDir& dir)
{
    const qint64 size = state.range(0) * kMiB;
    const QString source = sourceOf(dir, size);
    for (auto _ : state) {
        for (const QString& target : { dir.path() + u"/copy"_s, dir.path() + u"/copy-back"_s }) {
            QFile in(source);
            QFile out(target);
            in.open(QIODevice::ReadOnly);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            streamCopy(in, out, size, {});
        }
    }
    state.counters["MiB_per_s"]
        = benchmark::Counter(static_cast<double>(2 * size) / kMiB, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The relay's two regions on TLS listeners, the deployment and the HTTP
    // client's trust pointed at them, as the cloud tests have them.
    velkani::test::LocalCloud& cloud = velkani::test::LocalCloud::get();
    cloud.SetUp();
    const QTemporaryDir dir;
    const auto sized = [](benchmark::internal::Benchmark* bench) {
        bench->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    sized(
        benchmark::RegisterBenchmark("plainCopy", [&dir](benchmark::State& state) { velkani::plainCopy(state, dir); }));
    sized(benchmark::RegisterBenchmark(
        "cloudRoundTrip", [&dir](benchmark::State& state) { velkani::cloudRoundTrip(state, dir); }));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cloud.TearDown();
    return 0;
}
