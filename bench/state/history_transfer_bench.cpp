// "Get my chats" between two installations of one account on loopback: A
// holds a seeded history whose media make about 200 MiB; A2, the same
// account restored from A's words, pulls it; A writes the archive, invites,
// and streams it over a data channel while the signals go through the local
// relay in this process; A2 imports it. Timed from the pull to both ends
// done, beside a raw copy of a file of the archive's size in this process.
//   history_transfer_bench [MiB of media]   (default 200; one run)

#include "bench/state/peer_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/e2e/installation.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using velkani::bench::ask;
using velkani::bench::fail;
using velkani::bench::msSince;
using velkani::bench::startPeer;
using velkani::bench::Steady;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A file of `bytes` random bytes copied whole to another in this process.
double rawCopyMs(const QTemporaryDir& folder, qint64 bytes)
{
    const QString source = folder.filePath(u"raw.bin"_s);
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly))
        fail("raw source");
    QByteArray chunk(kMiB, Qt::Uninitialized);
    for (qint64 written = 0; written < bytes; written += chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), kMiB / 4);
        file.write(chunk.left(std::min<qint64>(chunk.size(), bytes - written)));
    }
    file.close();
    const auto start = Steady::now();
    if (!QFile::copy(source, folder.filePath(u"raw-copy.bin"_s)))
        fail("raw copy");
    return msSince(start);
}

// Where the transfer stands; its "error" member is the engine's reason, null while none.
Json status(test::PeerProcess& peer)
{
    return peer.ask(Json { { "op", "xfStatus" } });
}

void waitDone(test::PeerProcess& peer, const char* who, Steady::time_point deadline)
{
    for (Json now = status(peer); now.value("phase", "") != "done"; now = status(peer)) {
        if (now.value("phase", "") == "failed")
            fail(std::string(who) + " failed: " + now.dump());
        if (Steady::now() > deadline)
            fail(std::string(who) + " never finished: " + now.dump());
        test::waitUntil([] { return false; }, 50ms);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::preparePeerEnvironment(home, velkani::bench::dbCipherLibrary());
    qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
    qputenv("VELKANI_CALL_FALLBACK_STUN", "");
    QGuiApplication app(argc, argv);
    const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    test::LocalRelay& relay = bench::startLocalRelay();

    test::Installation a;
    startPeer(a);
    ask(a.peer(), Json { { "op", "onboard" } });
    ask(a.peer(),
        Json { { "op", "seedHistory" }, { "chats", 10 }, { "perChat", 100 }, { "media", mib }, { "mediaBytes", kMiB } },
        10min);
    // The seeded history is read by the next start.
    a.peer().quit();
    startPeer(a);
    ask(a.peer(), Json { { "op", "onboard" } });
    const std::string words = ask(a.peer(), Json { { "op", "words" } }).value("words", "");

    test::Installation a2;
    startPeer(a2);
    if (!ask(a2.peer(), Json { { "op", "restoreWords" }, { "words", words }, { "pin", "" } }, 2min)["result"].is_null())
        fail("the words did not restore the account");
    std::string first;
    if (!test::waitUntil(
            [&] {
                const Json listed = ask(a.peer(), Json { { "op", "xfDevices" } });
                first = listed.value("device", "");
                return listed["devices"].size() == 2
                    && ask(a2.peer(), Json { { "op", "xfDevices" } })["devices"].size() == 2;
            },
            2min))
        fail("the devices never saw each other");

    const auto begin = Steady::now();
    const auto deadline = begin + 20min;
    ask(a2.peer(), Json { { "op", "xfGetChats" }, { "device", first } });
    while (!status(a.peer())["invite"].is_object()) {
        if (Steady::now() > deadline)
            fail("the pull never reached A");
        test::waitUntil([] { return false; }, 20ms);
    }
    ask(a.peer(), Json { { "op", "xfAccept" } }, 20min);
    const double writtenMs = msSince(begin);
    waitDone(a.peer(), "A", deadline);
    const double sentMs = msSince(begin);
    waitDone(a2.peer(), "A2", deadline);
    const double ms = msSince(begin);
    const qint64 archive = status(a.peer()).value("total", qint64(0));
    a.peer().quit();
    a2.peer().quit();

    const QTemporaryDir raw;
    const double rawMs = rawCopyMs(raw, archive);
    std::printf("history of %d MiB of media (%.1f MiB archive)\n", mib, double(archive) / kMiB);
    std::printf("  archive written and invite sent by A: %.1f ms; streamed and verified: %.1f ms; imported at A2: "
                "%.1f ms\n",
        writtenMs, sentMs - writtenMs, ms - sentMs);
    std::printf("pull to both ends done: %.1f ms (%.1f MiB/s of archive)\n", ms, double(archive) / kMiB * 1000.0 / ms);
    std::printf("raw copy of a file of the archive's size: %.1f ms\n", rawMs);
    std::printf("ratio: %.2f\n", ms / rawMs);
    relay.TearDown();
    return 0;
}
