// One backup file up and down through each kind of place (the cloud on the
// local relay's service, parts to the links it hands out), against a plain
// copy of the same file. Peak resident memory is reset before each run and
// read after it, so the figures show whether memory grows with the size;
// the longest gap between ticks of a 1 ms timer shows how long the main
// thread was kept from its events meanwhile.

#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/backup/file_copy.h"
#include "app/util/json.h"
#include "bench/support/bench_files.h"
#include "tests/backup/dav_test_server.h"
#include "tests/backup/ftp_test_server.h"
#include "tests/backup/local_cloud.h"
#include "tests/backup/s3_test_server.h"
#include "tests/backup/ssh_test_server.h"
#include "tests/support/await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qint64 kMiB = 1048576;

// Peak resident bytes since the last reset (VmHWM).
qint64 peakResident()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // For a line such as "VmHWM:   2048 kB", dropping the 6-character label and trimming leaves
    // "2048 kB"; its first word times 1024 gives 2097152 bytes.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.sliced(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Writing 5 to clear_refs lowers the process's peak to what is resident now. If the file cannot be
// opened, the old peak stands.
void resetPeakResident()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The longest time between two ticks of a 1 ms timer on this thread.
class StallMeter {
public:
    // The connection lasts as long as the timer, a member, so the captured this stays valid. Ticks
    // arrive only while this thread runs its event loop.
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // Ticks at 1.0, 2.1 and 9.1 ms give gaps of 1.0, 1.1 and 7.0 ms, so 7.0 is kept.
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // A gap counts once the tick that ends it has fired; an unhindered thread still shows about 1
    // ms.
    double longestMs() const { return static_cast<double>(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Servers and files shared by the runs. The servers start in turn, and the first failure is kept
// in problem and stops the later starts. The folder is declared first, so it is removed last.
struct Fixture {
    QTemporaryDir files;
    test::S3TestServer s3;
    test::DavTestServer dav;
    test::FtpTestServer ftp;
    test::SshTestServer ssh;
    QString problem;
    QString source;

    Fixture()
    {
        problem = s3.start(QString::fromUtf8(bench::s3rverScript()), u"bench"_s);
        if (problem.isEmpty())
            problem = dav.start();
        if (problem.isEmpty())
            problem = ftp.start({});
        if (problem.isEmpty())
            problem = ssh.start();
        // Clients must trust the certificates of the WebDAV and FTP test servers. Adding to the
        // current default keeps the authorities it already has.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(dav.caCertificate());
        tls.addCaCertificate(ftp.caCertificate());
        QSslConfiguration::setDefaultConfiguration(tls);
    }

    // Only full blocks are written, so size must be a whole number of MiB. WriteOnly truncates, so
    // a 64 MiB run after a 256 MiB one leaves no old tail, and out closes on return, before the
    // caller reads the file.
    QString file(qint64 size)
    {
        source = files.path() + u"/source"_s;
        QFile out(source);
        out.open(QIODevice::WriteOnly);
        const QByteArray block(kMiB, '\x5a');
        for (qint64 i = 0; i < size / kMiB; ++i)
            out.write(block);
        return source;
    }

    // Cloud and folder pass no secret, and only the cloud gets a seed. The last branch takes any
    // other kind, which is how "webdav" gets there.
    std::unique_ptr<BackupDestination> place(const QString& kind)
    {
        std::map<QString, QString> settings;
        std::optional<QString> secret;
        if (kind == u"cloud") {
            settings = { { u"region"_s, u"eu"_s } };
        } else if (kind == u"folder") {
            settings = { { u"path"_s, files.path() + u"/place"_s } };
        } else if (kind == u"s3") {
            settings = { { u"endpoint"_s, s3.endpoint().toString() }, { u"bucket"_s, u"bench"_s },
                { u"access"_s, QString::fromUtf16(test::S3TestServer::kAccess) } };
            secret = QString::fromUtf16(test::S3TestServer::kSecret);
        } else if (kind == u"ftp") {
            settings = { { u"host"_s, u"127.0.0.1"_s }, { u"port"_s, QString::number(ftp.port()) },
                { u"user"_s, QString::fromUtf16(test::FtpTestServer::kUser) }, { u"dir"_s, u"bench"_s } };
            secret = QString::fromUtf16(test::FtpTestServer::kPassword);
        } else if (kind == u"sftp") {
            const QString md5 = ssh.hostKeyMd5();
            // The host key setting is the first word of the server's key line, a blank and the MD5
            // value.
            settings = { { u"host"_s, u"127.0.0.1"_s }, { u"port"_s, QString::number(ssh.port()) },
                { u"user"_s, ssh.user() }, { u"dir"_s, u"bench"_s },
                { u"hostkey"_s, ssh.hostKeyLine().section(u' ', 0, 0) + u' ' + md5 } };
            secret = QString::fromStdString(
                Json { { "key", ssh.clientKey(test::SshTestServer::ClientKey::plain).toStdString() } }.dump());
        } else {
            settings = { { u"url"_s, dav.url(u"bench"_s).toString() },
                { u"user"_s, QString::fromUtf16(test::DavTestServer::kUser) } };
            secret = QString::fromUtf16(test::DavTestServer::kPassword);
        }
        const std::optional<QByteArray> cloudSeed
            = kind == u"cloud" ? std::optional(QByteArray(32, '\x42')) : std::nullopt;
        return destinationFor(BackupPlace { u"b"_s, kind, true, settings }, cloudSeed, {}, secret);
    }
};

// Built on the first call, which comes from a benchmark, so main has already made the application
// object and set up the cloud.
Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void placeRoundTrip(benchmark::State& state, const QString& kind)
{
    Fixture& f = fixture();
    // One failed server skips every kind of place, even those that do not use it.
    if (!f.problem.isEmpty()) {
        state.SkipWithError(f.problem.toStdString().c_str());
        return;
    }
    const qint64 size = state.range(0) * kMiB;
    const QString source = f.file(size);
    const auto place = f.place(kind);
    const QString name = BackupNames::make(QDateTime::currentDateTimeUtc());
    // Reset after the source is written, so that this work does not count towards the peak.
    resetPeakResident();
    const qint64 before = peakResident();
    const StallMeter stalls;
    try {
        // Checked outside the loop, so its time stays out of the rate.
        test::await(place->check());
        for (auto _ : state) {
            test::await(place->upload(source, name, {}));
            // The first entry is taken to be the backup just uploaded, so the place must hold no
            // other; removing it afterwards keeps that true for the next size.
            const std::vector<RemoteBackup> listed = test::await(place->list());
            test::await(place->download(listed.front(), f.files.path() + u"/back"_s, {}));
            test::await(place->remove(listed.front()));
        }
    } catch (const BackupDestError& error) {
        state.SkipWithError(error.message().toStdString().c_str());
        return;
    }
    // The size counts twice, for up and down: 64 MiB in 2 s gives 128 / 2 = 64 MiB per second.
    state.counters["MiB_per_s"]
        = benchmark::Counter(static_cast<double>(2 * size) / kMiB, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_growth_MiB"] = static_cast<double>(peakResident() - before) / kMiB;
    state.counters["main_stall_ms"] = stalls.longestMs();
}

// Two copies from one source move as many bytes as a round trip, so the rates compare directly. No
// server is used, so problem is not checked.
void plainCopy(benchmark::State& state)
{
    Fixture& f = fixture();
    const qint64 size = state.range(0) * kMiB;
    const QString source = f.file(size);
    resetPeakResident();
    const qint64 before = peakResident();
    for (auto _ : state) {
        for (const QString& target : { f.files.path() + u"/copy"_s, f.files.path() + u"/copy-back"_s }) {
            QFile in(source);
            QFile out(target);
            in.open(QIODevice::ReadOnly);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            streamCopy(in, out, size, {});
        }
    }
    state.counters["MiB_per_s"]
        = benchmark::Counter(static_cast<double>(2 * size) / kMiB, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_growth_MiB"] = static_cast<double>(peakResident() - before) / kMiB;
}

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The relay's two cloud regions on TLS listeners, the deployment and the
    // HTTP client's trust pointed at them, as the cloud tests have them.
    velkani::test::LocalCloud& cloud = velkani::test::LocalCloud::get();
    cloud.SetUp();
    const auto sized = [](benchmark::internal::Benchmark* bench) {
        // One pass per size, measured by wall clock, since time spent waiting for a server would
        // not show as CPU time.
        bench->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    sized(benchmark::RegisterBenchmark("plainCopy", velkani::plainCopy));
    for (const char* kind : { "folder", "s3", "webdav", "ftp", "sftp", "cloud" }) {
        // The lambda runs after this loop has ended; the pointer it copies names a string literal,
        // which stays valid.
        sized(benchmark::RegisterBenchmark(("placeRoundTrip/" + std::string(kind)).c_str(),
            [kind](benchmark::State& state) { velkani::placeRoundTrip(state, QString::fromLatin1(kind)); }));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cloud.TearDown();
    return 0;
}
