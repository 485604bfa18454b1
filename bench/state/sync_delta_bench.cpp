// Device sync's own work for a large account: the manifest and the delta of
// a 20,000-message account (100 chats) with 500 MiB of media for a device
// that lacks every other message and so half of the media
// (syncManifest, syncDeltaFor), beside a raw copy of the media the delta
// carries; then that delta through a sealed sync session over an in-memory
// pair of transports, beside a raw copy of the delta's bytes.
//   sync_delta_bench   (one run)

#include "app/backup/backup_archive.h"
#include "app/crypto/primitives/random.h"
#include "app/data/db/db_thread.h"
#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "app/state/sync/device_sync_family.h"
#include "app/sync/sealed_transport.h"
#include "app/sync/sync_session.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/state/road_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/sync/support/memory_pair.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;
using velkani::bench::take;

namespace {

// The sizes multiply out to 20,000 messages and 500 MiB of media. With as many files as chats,
// each chat gets exactly one file. kFileBytes is 64-bit, so kFiles * kFileBytes is computed in 64
// bits too.
constexpr int kChats = 100;
constexpr int kPerChat = 200;
constexpr int kFiles = 100;
constexpr qint64 kFileBytes = 5 * 1048576;

QStringList writeMedia()
{
    const QString dir = *VelkaniStorage::instance().dirFor(u"media");
    QDir().mkpath(dir);
    // Random bytes do not compress, so the delta cannot shrink below the media it carries. One
    // block serves for all files, which differ only in name.
    const QByteArray bytes = randomBytes(kFileBytes);
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir + u"/f%1.enc"_s.arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != kFileBytes)
            bench::fail("a media file could not be written");
        paths.push_back(path);
    }
    return paths;
}

// Joins the files into one, 1 MiB at a time, as the baseline for reading and writing the same
// bytes. The flush hands Qt's buffer to the system and does not wait for the disk.
void rawCopy(const QStringList& files, const QString& into)
{
    QFile out(into);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench::fail("the raw copy could not be opened");
    QByteArray chunk(1048576, Qt::Uninitialized);
    for (const QString& path : files) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            bench::fail("a file could not be read");
        for (qint64 n; (n = in.read(chunk.data(), chunk.size())) > 0;)
            out.write(chunk.constData(), n);
    }
    if (!out.flush())
        bench::fail("the raw copy could not be written");
}

// Both ends derive from the same fixed key, session name and label; only `listener` differs, true
// for the sending side and false for the receiving one.
SyncKeys keysOf(bool listener)
{
    std::array<std::uint8_t, 32> key {};
    key.fill(0x42);
    return SyncKeys::derive(key, "bench-session"_ba, u"velkani-rtc-sync-v1"_s, listener);
}

// One side of the session: sends `delta` (or nothing) and counts what it receives.
SyncSessionHooks sideHooks(std::optional<QString> delta, qint64& received)
{
    // The hooks do no account work: the manifest is a constant, the delta is a file made
    // beforehand, and importing only reads the file's size. The session's time is thus its own.
    // `received` is held by reference and must outlive the session. No hook suspends, so each ends
    // within its call, while its captures are alive.
    SyncSessionHooks hooks;
    hooks.manifest = []() -> QCoro::Task<Json> { co_return Json { { "v", 1 } }; };
    hooks.delta = [delta](Json) -> QCoro::Task<std::optional<QString>> { co_return delta; };
    hooks.importDelta = [&received](QString path) -> QCoro::Task<std::optional<qint64>> {
        received = QFileInfo(path).size();
        co_return 1;
    };
    hooks.log = [](QString, Json) {};
    hooks.progress = [](qint64, qint64, qint64, qint64) {};
    hooks.stage = [](SyncStage) {};
    return hooks;
}

// Taking the pointer by value keeps the session alive in the coroutine until its run ends. `done`
// says only that the run is over; whether the delta arrived is told by the byte count in main.
QCoro::Task<> runSession(std::shared_ptr<SyncSession> session, bool& done)
{
    auto running = session->run();
    co_await std::move(running);
    done = true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    VelkaniStorage::instance().init(false);
    const QStringList media = writeMedia();
    QList<Conversation> history = velkani::bench::benchHistory(kChats, kPerChat);
    // Every other file on a message the other device lacks.
    QStringList carried;
    for (int i = 0; i < kFiles; ++i) {
        // i / kChats is 0 for all 100 files, so file 6 goes on message 0 of chat 6 and file 7 on
        // message 1 of chat 7. The odd files sit at odd positions, which are the ones struck from
        // the other device's manifest below.
        Message& m = history[i % kChats].messages()[2 * (i / kChats) + (i % 2)];
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(media[i]);
        if (i % 2 == 1)
            carried.push_back(media[i]);
    }
    account.seed(history);

    AppState s(StateRole::headless);
    settle(s.initStore());
    // Work the opening left on the database thread must end here, or it would run into the timings
    // below.
    databaseThread().drain();
    QCoreApplication::processEvents();
    for (Conversation& chat : s.conversations())
        chat.setHistoryComplete(false);
    SyncDelta& sync = s.deviceSync().delta();
    const QString tmp = *VelkaniStorage::instance().dirFor(u"tmp");

    const auto copyStart = Steady::now();
    rawCopy(carried, tmp + u"/raw-copy"_s);
    const double mediaCopy = msSince(copyStart);
    QFile::remove(tmp + u"/raw-copy"_s);

    const auto manifestStart = Steady::now();
    Json other = take(sync.syncManifest());
    const double manifestMs = msSince(manifestStart);
    // The other device holds every even message of each chat.
    for (auto& [key, wires] : other["chats"].items()) {
        Json kept = Json::array();
        for (size_t i = 0; i < wires.size(); i += 2)
            kept.push_back(wires[i]);
        wires = std::move(kept);
    }
    const auto deltaStart = Steady::now();
    const std::optional<QString> delta = take(sync.syncDeltaFor(other));
    const double deltaMs = msSince(deltaStart);
    if (!delta)
        bench::fail("no delta");
    const qint64 deltaBytes = QFileInfo(*delta).size();
    // The 50 carried files alone make 262,144,000 bytes, so a smaller delta has left media out.
    if (deltaBytes < (kFiles / 2) * kFileBytes)
        bench::fail("the delta came short");

    const auto deltaCopyStart = Steady::now();
    rawCopy({ *delta }, tmp + u"/raw-delta"_s);
    const double deltaCopy = msSince(deltaCopyStart);
    QFile::remove(tmp + u"/raw-delta"_s);

    QDir().mkpath(tmp + u"/in-a"_s);
    QDir().mkpath(tmp + u"/in-b"_s);
    auto [here, there] = test::memoryPair();
    qint64 receivedA = 0;
    qint64 receivedB = 0;
    // The sender's hook hands out only the delta's path, so that file must stay in place until the
    // session ends. Each side gets its own folder for incoming files.
    auto sender = SyncSession::create(
        std::make_shared<SealedTransport>(here, keysOf(true)), sideHooks(*delta, receivedA), tmp + u"/in-a"_s);
    auto receiver = SyncSession::create(
        std::make_shared<SealedTransport>(there, keysOf(false)), sideHooks(std::nullopt, receivedB), tmp + u"/in-b"_s);
    bool senderDone = false;
    bool receiverDone = false;
    const auto sessionStart = Steady::now();
    // A QCoro task starts at once and runs to its first suspension. Both sides must be started
    // before the loop, which then drives them in turn on this one thread.
    auto sending = runSession(sender, senderDone);
    auto receiving = runSession(receiver, receiverDone);
    while (!senderDone || !receiverDone)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double sessionMs = msSince(sessionStart);
    if (receivedB != deltaBytes)
        bench::fail("the delta did not arrive whole");

    const double mib = double(deltaBytes) / 1048576;
    std::printf("one run: %d messages in %d chats, %d MiB of media; the other device lacks half\n", kChats * kPerChat,
        kChats, static_cast<int>(kFiles * kFileBytes / 1048576));
    std::printf(
        "  manifest %8.1f ms   delta %8.1f ms (%.0f MiB, %d files)   raw copy of its media %8.1f ms   ratio %5.2f\n",
        manifestMs, deltaMs, mib, kFiles / 2, mediaCopy, (manifestMs + deltaMs) / mediaCopy);
    // Rates divide by seconds: 250 MiB in 500 ms is 500 MiB/s. A ratio of 2 means the sealed
    // session took twice as long as the plain copy.
    std::printf("  sealed session %8.1f ms (%.0f MiB/s)   raw copy of the delta %8.1f ms (%.0f MiB/s)   ratio %5.2f\n",
        sessionMs, mib / (sessionMs / 1000), deltaCopy, mib / (deltaCopy / 1000), sessionMs / deltaCopy);
    settle(s.messageStore().close());
    return 0;
}
