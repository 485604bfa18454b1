// One whole backup run to a folder place: a 5,000-message account (50
// chats) with 200 MiB of media collected, sealed into its base archive,
// copied to the place and its chain state stored (backupNow), beside a raw
// copy of the same number of bytes into the same folder. Its settings are
// held in memory.
//   backup_run_bench

#include "app/crypto/primitives/random.h"
#include "app/data/db/db_thread.h"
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

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;
using velkani::bench::take;

namespace {

// Seeds an account and its settings, with one backup place in a temporary folder, then waits for
// AppState to load both and times a single backupNow. The raw write comes second because its
// length is the size of the base that the run left in the folder. The ratio is only printed: the
// exit code does not depend on it.
constexpr int kRunChats = 50;
constexpr int kRunPerChat = 100;
constexpr int kRunFiles = 40;
constexpr qint64 kRunFileBytes = 5 * 1048576;

// The paths come back in index order, so media[i] is the file named with i.
QStringList writeRunMedia()
{
    const QString dir = *VelkaniStorage::instance().dirFor(u"media");
    QDir().mkpath(dir);
    const QByteArray bytes = randomBytes(kRunFileBytes);
    QStringList paths;
    for (int i = 0; i < kRunFiles; ++i) {
        const QString path = dir + u"/f%1.enc"_s.arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != kRunFileBytes)
            bench::fail("a media file could not be written");
        paths.push_back(path);
    }
    return paths;
}

// `bytes` written into `into` in chunks of 1 MiB and synced, as a place's
// copy ends.
void rawWrite(qint64 bytes, const QString& into)
{
    QFile out(into);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench::fail("the raw copy could not be opened");
    const QByteArray chunk = randomBytes(1048576);
    // The last chunk is cut to what is left: 2.5 MiB goes out as 1, 1 and 0.5 MiB, after which
    // left is negative and the loop ends.
    for (qint64 left = bytes; left > 0; left -= chunk.size())
        out.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    // The flush must come first, as fsync only reaches bytes that have already left Qt's buffer.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        bench::fail("the raw copy could not be written");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    // Declared before the AppState, so the folder is deleted only after the state is gone.
    QTemporaryDir place;
    VelkaniStorage::instance().init(false);
    const QStringList media = writeRunMedia();
    QList<Conversation> history = velkani::bench::benchHistory(kRunChats, kRunPerChat);
    for (int i = 0; i < kRunFiles; ++i) {
        // With 40 files and 50 chats, i / kRunChats stays 0: each of the first 40 chats gets one
        // file on its first message, and the last ten get none.
        Message& m = history[i % kRunChats].messages()[i / kRunChats];
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(media[i]);
    }
    account.seed(history);
    {
        // The settings are written before loadSettings reads them, and the scope ends this store
        // before AppState is built.
        SecureStore store;
        settle(store._w(u"velkani.onboarded"_s, u"1"_s));
        settle(store._w(u"velkani.backup_places"_s,
            BackupPlace::listToJson(
                { BackupPlace { u"pbench1"_s, u"folder"_s, true, { { u"path"_s, place.path() } } } })));
    }

    AppState s(StateRole::headless);
    settle(s.loadSettings());
    QElapsedTimer loading;
    loading.start();
    // Loading goes on through the event loop, so events are pumped in slices of up to 50 ms until
    // settings and conversations are both there, for 60 s at most.
    while (!(s.values().dataReady && s.loadedConversations()) && loading.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    databaseThread().drain();
    for (Conversation& chat : s.conversations())
        chat.setHistoryComplete(false);

    const auto start = Steady::now();
    if (!take(s.backup().backupNow()))
        bench::fail("the run reached no place");
    const double run = msSince(start);
    // Listed before the raw copy is made in the same folder, which would count as a second file.
    const QStringList sent = QDir(place.path()).entryList(QDir::Files);
    if (sent.size() != 1)
        bench::fail("the place holds no base");
    const qint64 bytes = QFileInfo(place.path() + u'/' + sent[0]).size();

    const QString raw = place.path() + u"/raw-copy"_s;
    const auto copyStart = Steady::now();
    rawWrite(bytes, raw);
    const double copy = msSince(copyStart);
    QFile::remove(raw);

    // The rates divide by seconds: 200 MiB in 400 ms prints as 500 MiB/s.
    const double mib = double(bytes) / 1048576.0;
    std::printf("one run: %d messages in %d chats, %d MiB of media in %d files, a base of %.1f MiB\n",
        kRunChats * kRunPerChat, kRunChats, static_cast<int>(kRunFiles * kRunFileBytes / 1048576), kRunFiles, mib);
    std::printf("  raw copy %8.1f ms (%6.1f MiB/s)   backup run %8.1f ms (%6.1f MiB/s)   ratio %5.2f\n", copy,
        mib / (copy / 1000.0), run, mib / (run / 1000.0), run / copy);
    settle(s.messageStore().close());
    return 0;
}
