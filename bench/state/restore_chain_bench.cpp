// One whole restore of a chain from a folder place into a fresh state: a
// 5,000-message account (20 chats) with 300 media files, backed up by the
// app's own runs as a base and three deltas (messages added, edited and
// deleted between them), brought down, merged and applied (restoreFrom),
// beside a raw copy of the same number of bytes out of the same folder. Its
// settings are held in memory.
//   restore_chain_bench

#include "app/crypto/primitives/random.h"
#include "app/data/account_slots.h"
#include "app/data/db/db_thread.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/state/road_bench_common.h"
#include "bench/support/bench_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;
using velkani::bench::take;

namespace {

// The messages carrying files are found by `i % kChats` and `i / kChats`, so kFiles may not exceed
// kChats * kPerChat (20 * 250 = 5,000).
constexpr int kChats = 20;
constexpr int kPerChat = 250;
constexpr int kFiles = 300;
// 96 KiB each, so the 300 files hold 28.1 MiB before the backup packs them.
constexpr qint64 kFileBytes = 96 * 1024;

// Ends only when the settings and the conversations are in memory: what `loadSettings` leaves
// running goes on through the event loop, which is pumped here for at most 60 seconds.
void loaded(AppState& s)
{
    settle(s.loadSettings());
    QElapsedTimer loading;
    loading.start();
    while (!(s.values().dataReady && s.loadedConversations()) && loading.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Waits for the work still queued on the database thread, so none of it runs into the caller's
    // next step.
    databaseThread().drain();
    if (!s.loadedConversations())
        bench::fail("the state did not load");
}

// One run a second and a bit after the last, so each member has a name of its own.
void backUp(AppState& s)
{
    QThread::msleep(1100);
    // Marks each loaded chat as not holding its whole history before the run: main changes
    // messages through the message store, not through these conversations.
    for (Conversation& chat : s.conversations())
        chat.setHistoryComplete(false);
    if (!take(s.backup().backupNow()))
        bench::fail("the run reached no place");
}

// Reads `path` in chunks of 1 MiB into `into`, synced, as a download ends.
void rawCopy(const QString& path, const QString& into)
{
    QFile in(path);
    QFile out(into);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench::fail("the raw copy could not be opened");
    while (!in.atEnd()) {
        // The last chunk is shorter than 1 MiB, so the write is checked against the chunk's own
        // size.
        const QByteArray chunk = in.read(1048576);
        if (out.write(chunk) != chunk.size())
            bench::fail("the raw copy could not be written");
    }
    // The flush hands QFile's own buffer to the system first; an fsync before it would miss those
    // bytes. The time of the copy thus includes reaching the disk.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        bench::fail("the raw copy could not be written");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    QTemporaryDir place;
    QTemporaryDir copies;
    VelkaniStorage::instance().init(false);
    const QString mediaDir = *VelkaniStorage::instance().dirFor(u"media");
    QDir().mkpath(mediaDir);
    QList<Conversation> history = velkani::bench::benchHistory(kChats, kPerChat);
    // One random block fills every file: random bytes give compression nothing to save, so the
    // files keep their weight in the backup.
    const QByteArray bytes = randomBytes(kFileBytes);
    for (int i = 0; i < kFiles; ++i) {
        QFile file(mediaDir + u"/f%1.enc"_s.arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != kFileBytes)
            bench::fail("a media file could not be written");
        // Spreads the files evenly: file 45 goes to chat 5, message 2, and the last, 299, to chat
        // 19, message 14. The first 15 messages of each chat carry one.
        Message& m = history[i % kChats].messages()[i / kChats];
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(file.fileName());
    }
    // Seeded after the loop, so the stored messages already have their media kind and path.
    account.seed(history);
    {
        // Written before the first state loads its settings, which is how that state knows the
        // place its runs write to.
        SecureStore store;
        settle(store._w(u"velkani.onboarded"_s, u"1"_s));
        settle(store._w(u"velkani.backup_places"_s,
            BackupPlace::listToJson(
                { BackupPlace { u"pbench1"_s, u"folder"_s, true, { { u"path"_s, place.path() } } } })));
    }
    // The same id and path as the stored place; the fresh state opens its destination from this
    // value.
    const BackupPlace folder { u"pbench1"_s, u"folder"_s, true, { { u"path"_s, place.path() } } };

    {
        AppState s(StateRole::headless);
        loaded(s);
        backUp(s);
        Message added(u"added"_s, true, u"added between runs"_s, 1767225600000 + 9999999);
        // Each change lies between two runs, so the three deltas hold one insert, one edit and one
        // deletion in turn.
        take(s.messageStore().insertMessage(u"c0"_s, added));
        backUp(s);
        settle(s.messageStore().updateMessageText(u"c1"_s, u"m1250"_s, u"edited between runs"_s));
        backUp(s);
        settle(s.messageStore().deleteMessage(u"c2"_s, u"m1500"_s));
        backUp(s);
        // Closed before the database file is removed further down.
        settle(s.messageStore().close());
    }
    // Each run leaves one file. Two runs under one name would leave fewer than four and end the
    // benchmark here.
    const QStringList members = QDir(place.path()).entryList(QDir::Files);
    if (members.size() != 4)
        bench::fail("the place holds no chain of four");
    qint64 total = 0;
    for (const QString& name : members)
        total += QFileInfo(place.path() + u'/' + name).size();

    // A fresh installation of the account: no database, no data folders.
    databaseThread().drain();
    QFile::remove(getDatabasesPath() + u'/' + MessageStore::databaseFileName(AccountSlots::current()));
    VelkaniStorage::instance().wipeAll();
    VelkaniStorage::instance().init(false);
    AppState fresh(StateRole::headless);
    settle(fresh.initStore());
    loaded(fresh);
    // Opening the destination and listing it happen before the clock starts; only `restoreFrom` is
    // timed.
    const std::shared_ptr<BackupDestination> destination = take(fresh.backup().destinationOf(folder));
    const std::vector<RemoteBackup> entries = take(BackupFamily::backupsIn(destination));
    // The four files are one chain and so one entry.
    if (entries.size() != 1)
        bench::fail("the place lists more than one chain");
    const auto start = Steady::now();
    // An empty result is a failed restore; otherwise it is the number printed as messages.
    const std::optional<qint64> restored = take(fresh.backup().restoreFrom(destination, entries.front()));
    const double restore = msSince(start);
    if (!restored)
        bench::fail("the restore failed");

    const auto copyStart = Steady::now();
    // Copies the very files the restore read, so both times stand for the same `total` bytes.
    for (const QString& name : members)
        rawCopy(place.path() + u'/' + name, copies.path() + u'/' + name);
    const double copy = msSince(copyStart);

    const double mib = double(total) / 1048576.0;
    std::printf("one restore: %lld messages in %d chats, %d media files, a chain of %lld members and %.1f MiB\n",
        static_cast<long long>(*restored), kChats, kFiles, static_cast<long long>(members.size()), mib);
    // Both rates divide the size of the chain on disk by seconds: 30 MiB in 150 ms is 200 MiB/s, a
    // restore in 600 ms is 50 MiB/s, and the ratio is 4.00.
    std::printf("  raw copy %8.1f ms (%6.1f MiB/s)   restore %8.1f ms (%6.1f MiB/s)   ratio %5.2f\n", copy,
        mib / (copy / 1000.0), restore, mib / (restore / 1000.0), restore / copy);
    settle(fresh.messageStore().close());
    return 0;
}
