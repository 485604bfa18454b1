// A 100 MiB file from one installation to another on the chunked media road
// through the local relay: from the send (sealed disk to disk, uploaded part
// by part) to the plain bytes checked at the other end (downloaded by ranges,
// checked by root, opened and hashed), two peer programs (tests/e2e) on their
// own HOME and private session bus, the relay in this process over TLS.
// Beside it, the same file's sealing and opening alone in this process.
//   media_road_bench [MiB]   (default 100; one run)

#include "app/crypto/media/media_seal.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/data/db/cipher_library.h"
#include "bench/state/peer_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/e2e/installation.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using velkani::bench::ask;
using velkani::bench::fail;
using velkani::bench::msSince;
using velkani::bench::startPeer;
using velkani::bench::Steady;
using velkani::test::await;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Random content written one MiB at a time; its SHA-256 in hex.
std::string writeSource(const QString& path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("source file");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kMiB, Qt::Uninitialized);
    for (qint64 i = 0; i < mib; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), kMiB / 4);
        hash.addData(chunk);
        if (file.write(chunk) != chunk.size())
            fail("source file");
    }
    return hash.result().toHex().toStdString();
}

std::string sha256OfFile(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        fail("reading " + path.toStdString());
    return hash.result().toHex().toStdString();
}

// Sealing the file disk to disk and opening it back, in this process.
double aloneMs(const QString& source, const std::string& sourceHash)
{
    const QTemporaryDir folder;
    const QString sealed = folder.filePath(u"sealed.enc"_s);
    const QString plain = folder.filePath(u"plain"_s);
    const auto start = Steady::now();
    const MediaV2Key key = await(MediaCryptoV2::sealFile(source, sealed));
    await(MediaCryptoV2::openFile(sealed, plain, key));
    const double ms = msSince(start);
    if (sha256OfFile(plain) != sourceHash)
        fail("the opened file differs from the source");
    return ms;
}

// B's received row once its file is stored; fails when it is gone or late.
Json fetchedRow(test::PeerProcess& peer, const Json& chat, Steady::time_point deadline)
{
    for (;;) {
        Json request = chat;
        request["op"] = "media";
        const Json rows = ask(peer, request)["media"];
        if (rows.size() == 1 && rows[0]["path"].is_string())
            return rows[0];
        if (rows.size() == 1 && rows[0].value("gone", false))
            fail("the file is marked gone at B");
        if (Steady::now() > deadline)
            fail("B did not store the file: " + rows.dump());
        test::waitUntil([] { return false; }, 100ms);
    }
}

// The relay's answers to the ranged reads of blobs, by status.
std::string rangedReads(test::LocalRelay& relay)
{
    std::map<int, int> byStatus;
    for (const Json& line : relay.server->logOf(u"http"_s)) {
        if (line.value("method", "") == "GET" && qstr(line.value("path", "")).startsWith(u"/api/b/"_s))
            ++byStatus[line.value("status", 0)];
    }
    std::string out;
    for (const auto& [status, count] : byStatus)
        out += " " + std::to_string(count) + " x " + std::to_string(status);
    return out;
}

// From the send at A to the plain bytes checked at B.
double roadMs(const QString& source, const std::string& sourceHash, qint64 bytes)
{
    test::Installation a;
    test::Installation b;
    for (test::Installation* installation : { &a, &b }) {
        startPeer(*installation);
    }
    const Json onboardedA = ask(a.peer(), Json { { "op", "onboard" } });
    const Json onboardedB = ask(b.peer(), Json { { "op", "onboard" } });
    ask(a.peer(), Json { { "op", "add" }, { "invite", onboardedB["invite"] } });
    ask(b.peer(), Json { { "op", "add" }, { "invite", onboardedA["invite"] } });
    const Json chatAtB { { "with", onboardedA["account"] } };

    const auto begin = Steady::now();
    const auto deadline = begin + 10min;
    ask(a.peer(),
        Json { { "op", "sendLarge" }, { "to", onboardedB["account"] }, { "path", source.toStdString() },
            { "contentType", "application/octet-stream" }, { "name", "archive.bin" } },
        10min);
    const double sentMs = msSince(begin);
    const Json row = fetchedRow(b.peer(), chatAtB, deadline);
    const double storedMs = msSince(begin);
    Json digestRequest = chatAtB;
    digestRequest["op"] = "plainDigest";
    digestRequest["id"] = row["id"];
    const Json digest = ask(b.peer(), digestRequest, 10min);
    const double ms = msSince(begin);
    if (digest.value("sha256", "") != sourceHash || digest.value("bytes", qint64(0)) != bytes
        || !digest.value("rootOk", false))
        fail("B's plain bytes differ from the source: " + digest.dump());
    std::printf("  sealed and uploaded by A: %.1f ms; downloaded and checked by root at B: %.1f ms; opened and "
                "hashed at B: %.1f ms\n",
        sentMs, storedMs - sentMs, ms - storedMs);
    std::printf("  ranged reads answered:%s\n", rangedReads(test::LocalRelay::get()).c_str());
    a.peer().quit();
    b.peer().quit();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::preparePeerEnvironment(home, velkani::bench::dbCipherLibrary());
    QGuiApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    test::LocalRelay& relay = bench::startLocalRelay();

    const QString source = home.filePath(u"source.bin"_s);
    const std::string sourceHash = writeSource(source, mib);
    const double alone = aloneMs(source, sourceHash);
    const double road = roadMs(source, sourceHash, mib * kMiB);
    std::printf("%lld MiB file, sealed and opened alone: %.1f ms (%.1f MiB/s)\n", static_cast<long long>(mib), alone,
        mib * 1000.0 / alone);
    std::printf("%lld MiB file, sent by A on the chunked road and checked plain at B via the local relay: %.1f ms "
                "(%.1f MiB/s)\n",
        static_cast<long long>(mib), road, mib * 1000.0 / road);
    std::printf("ratio: %.2f\n", road / alone);
    relay.TearDown();
    return 0;
}
