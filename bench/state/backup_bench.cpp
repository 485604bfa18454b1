// The account's whole backup: collecting the document of a 5,000-message
// account (50 chats) with 500 MiB of media and writing its archive
// (_collectBackup, _writeArchive), beside a raw copy of the same media files
// into one file, the I/O the archive cannot do without. The ratio is
// bounded.
//   backup_bench [runs]   (default 1)

#include "app/backup/backup_key.h"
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
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::kPhrase;
using velkani::bench::median;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;
using velkani::bench::take;

namespace {

// Builds an account on disk, opens it through AppState, then times two jobs over the same media
// files in each run: rawCopy, and the collecting and archiving of the backup. The files and the
// seeded history must exist before AppState starts, and the key is derived before any clock runs.
// The medians of both series give the ratio, and the exit code is 1 when it passes kBound, so a
// script can act on it.
constexpr int kChats = 50;
constexpr int kPerChat = 100;
constexpr int kFiles = 100;
constexpr qint64 kFileBytes = 5 * 1048576;
constexpr double kBound = 2.0;

// kFiles media files of kFileBytes in the account's media folder.
QStringList writeMedia()
{
    const QString dir = *VelkaniStorage::instance().dirFor(u"media");
    QDir().mkpath(dir);
    // One random buffer serves every file, so the files differ in name only.
    const QByteArray bytes = randomBytes(kFileBytes);
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = dir + u"/f%1.enc"_s.arg(i);
        QFile file(path);
        // A short write counts as a failure too, since the later size check relies on full files.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != kFileBytes)
            bench::fail("a media file could not be written");
        paths.push_back(path);
    }
    return paths;
}

// Every file appended to one file, chunk by chunk.
void rawCopy(const QStringList& files, const QString& into)
{
    QFile out(into);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench::fail("the raw copy could not be opened");
    // Left uninitialized because only the n bytes that each read has filled are written out.
    QByteArray chunk(1048576, Qt::Uninitialized);
    for (const QString& path : files) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            bench::fail("a media file could not be read");
        for (qint64 n; (n = in.read(chunk.data(), chunk.size())) > 0;)
            out.write(chunk.constData(), n);
    }
    // This hands Qt's buffer to the system but does not force it to disk, so the copy's time holds
    // no sync.
    if (!out.flush())
        bench::fail("the raw copy could not be written");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    // A missing argument gives 1; atoi turns text into 0, which the clamp raises to 1, and 50
    // becomes 20.
    const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 1, 1, 20);
    VelkaniStorage::instance().init(false);
    const QStringList media = writeMedia();
    QList<Conversation> history = velkani::bench::benchHistory(kChats, kPerChat);
    for (int i = 0; i < kFiles; ++i) {
        // The first 50 files go to message 0 of each chat, the rest to message 1: file 73 lands in
        // chat 23, message 1.
        Message& m = history[i % kChats].messages()[i / kChats];
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(media[i]);
    }
    account.seed(history);

    AppState s(StateRole::headless);
    settle(s.initStore());
    databaseThread().drain();
    QCoreApplication::processEvents();
    // Every chat read from the database, as after a start with long histories.
    for (Conversation& chat : s.conversations())
        chat.setHistoryComplete(false);
    const QString key = BackupKey::derive(kPhrase, std::nullopt);
    const QString raw = *VelkaniStorage::instance().dirFor(u"tmp") + u"/raw-copy"_s;

    std::vector<double> copies, backups;
    for (int run = 0; run < runs; ++run) {
        const auto copyStart = Steady::now();
        rawCopy(media, raw);
        copies.push_back(msSince(copyStart));
        QFile::remove(raw);

        const auto start = Steady::now();
        CollectedBackup backup = take(s.backup()._collectBackup(true));
        // One source per file is expected; a backup that skipped media would otherwise look fast.
        if (backup.sources.size() != kFiles)
            bench::fail("the document listed the wrong files");
        // The data is moved out here, so backup.data must not be read afterwards.
        const std::optional<QString> path
            = take(s.backup()._writeArchive(std::move(backup.data), backup.sources, u"velkani-bench"_s, key));
        backups.push_back(msSince(start));
        // The null check comes first because the path is dereferenced next. The archive must hold
        // at least 100 * 5,242,880 = 524,288,000 bytes.
        if (!path || QFileInfo(*path).size() < kFiles * kFileBytes)
            bench::fail("the archive came short");
        // Removed outside the timed span, so archives don't pile up over the runs.
        QFile::remove(*path);
    }

    const double copy = median(copies);
    const double whole = median(backups);
    std::printf("medians of %d runs: %d messages in %d chats, %d MiB of media in %d files\n", runs, kChats * kPerChat,
        kChats, static_cast<int>(kFiles * kFileBytes / 1048576), kFiles);
    std::printf("  raw copy %8.1f ms   collect + archive %8.1f ms   ratio %5.2f  (bound %.2f)\n", copy, whole,
        whole / copy, kBound);
    settle(s.messageStore().close());
    return whole / copy <= kBound ? 0 : 1;
}
