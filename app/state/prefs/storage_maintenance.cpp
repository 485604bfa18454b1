#include "app/state/prefs/storage_maintenance.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/l10n/lang.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The lengths of every file below the folder; 0 for none or a missing folder.
qint64 folderBytes(const std::optional<QString>& folder)
{
    if (!folder)
        return 0;
    qint64 total = 0;
    // Without FollowSymlinks the walk does not enter linked folders, and
    // NoSymLinks leaves out linked files: only what the folder itself holds.
    QDirIterator it(
        *folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Deletes the files (not folders or links) directly in `folder` modified
// before now - age, stopping at the first that cannot be deleted; the bytes
// of those deleted.
qint64 sweepFilesOlderThan(const QString& folder, std::chrono::milliseconds age)
{
    const QDateTime cutoff = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs() - age.count());
    qint64 freed = 0;
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified >= cutoff)
            continue;
        const qint64 size = entry.size();
        if (!QFile::remove(entry.filePath()))
            break;
        freed += size;
    }
    return freed;
}

} // namespace

QCoro::Task<StorageMaintenance::Breakdown> StorageMaintenance::breakdown(MessageStore& store)
{
    auto measuring = store.databaseBytes();
    const qint64 database = co_await std::move(measuring);
    Breakdown parts { { tx(u"Encrypted database"_s), database } };
    const VelkaniStorage& files = VelkaniStorage::instance();
    const std::array<std::pair<QStringView, QString>, 4> folders { {
        { u"media", tx(u"Media"_s) },
        { u"files", tx(u"Files"_s) },
        { u"profile", tx(u"Profile pictures"_s) },
        { u"tmp", tx(u"Temporary"_s) },
    } };
    for (const auto& [folder, label] : folders)
        parts.emplace_back(label, folderBytes(files.dirFor(folder)));
    co_return parts;
}

QCoro::Task<bool> StorageMaintenance::compact(MessageStore& store)
{
    auto measuring = store.databaseBytes();
    const qint64 before = co_await std::move(measuring);
    auto vacuuming = store.vacuum();
    const bool ok = co_await std::move(vacuuming);
    auto measuringAgain = store.databaseBytes();
    const qint64 after = co_await std::move(measuringAgain);
    logState(u"db", ok ? u"vacuum_ok" : u"vacuum_fail", Json { { "before", before }, { "after", after } });
    co_return ok;
}

qint64 StorageMaintenance::clearTemporary()
{
    qint64 freed = VelkaniStorage::instance().sweepTmpOlderThan(kTmpAge);
    freed += sweepFilesOlderThan(updatesFolder(), kTmpAge);
    logState(u"db", u"tmp_sweep", Json { { "freed", freed } });
    return freed;
}

QString StorageMaintenance::updatesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/updates"_s;
}

} // namespace velkani
