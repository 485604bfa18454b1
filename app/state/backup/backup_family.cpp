/*
 * Builds the user's export as a straight pipeline: recovery phrase, key derived from it, collected
 * document with its media paths, then one archive whose path is returned. Each stage moves its
 * result into the next, and a life watch is checked between stages so that a state that ended
 * meanwhile stops the export quietly. Other failures are logged and also come back as none. Apart
 * from the export, a backup place is turned into a destination, with errors left to the caller.
 */
#include "app/state/backup/backup_family.h"

#include "app/backup/backup_archive.h"
#include "app/backup/backup_key.h"
#include "app/backup/backup_names.h"
#include "app/backup/destination_for.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/backup/backup_events.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

void logFailure(const std::exception& error)
{
    logState(u"backup", u"export_fail", Json { { "err", EventLog::ownErrText(error) } });
}

} // namespace

QString BackupFamily::exportName(qint64 ms, bool media)
{
    // Two exports within one minute with the same media choice share a name, so the later one
    // replaces the earlier.
    return u"velkani-backup-"_s + BackupNames::localMinute(ms) + (media ? QString() : u"-text"_s);
}

QCoro::Task<std::optional<QString>> BackupFamily::_writeArchive(
    Json document, QStringList files, QString name, QString key)
{
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    if (!tmp)
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    try {
        if (!QDir().mkpath(*tmp))
            throw BackupArchiveError("archive write failed");
        const QString path = *tmp + u'/' + name + u".velkani"_s;
        // The file list is passed without a move because its size is still needed for the log
        // entry below.
        auto writing = BackupArchive::write(std::move(document), files, path, std::move(key));
        const BackupArchive::Written written = co_await std::move(writing);
        life.check();
        // Counts media bytes only, rounded to one decimal: 1572864 bytes are logged as 1.5.
        logState(u"backup", u"export_ok",
            Json { { "files", files.size() }, { "mb", BackupEvents::megabytes(written.mediaBytes) } });
        co_return path;
    } catch (const StateGone&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        // An error can also arrive after the state has ended; it is then dropped without a log
        // entry.
        if (!life.gone())
            logFailure(error);
        co_return std::nullopt;
    }
}

QCoro::Task<QString> BackupFamily::_backupKeyFor(QString phrase)
{
    return BackupKey::forPhrase(m_hooks.store, std::move(phrase));
}

QCoro::Task<std::optional<QString>> BackupFamily::exportBackupToFile(bool media)
{
    const LifeToken::Watch life = m_life.watch();
    // This copy keeps the store alive across the wait, even if the family is destroyed meanwhile.
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    try {
        auto reading = store->readMnemonic();
        const std::optional<QString> phrase = co_await std::move(reading);
        life.check();
        // A phrase of only whitespace counts as missing, and neither case is logged. Trimming
        // serves this test alone; the key is derived from the phrase as stored.
        if (!phrase || phrase->trimmed().isEmpty())
            co_return std::nullopt;
        auto deriving = _backupKeyFor(*phrase);
        QString key = co_await std::move(deriving);
        life.check();
        auto collecting = _collectBackup(media);
        CollectedBackup backup = co_await std::move(collecting);
        life.check();
        // The clock is read after collecting, so the name carries the minute in which writing
        // starts.
        auto writing = _writeArchive(std::move(backup.data), std::move(backup.sources),
            exportName(Clock::instance().nowMs(), media), std::move(key));
        // A failed write arrives here as none, already logged, so it is not logged twice. No life
        // check follows because only locals are used from here on.
        std::optional<QString> path = co_await std::move(writing);
        co_return path;
    } catch (const StateGone&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        if (!life.gone())
            logFailure(error);
        co_return std::nullopt;
    }
}

QCoro::Task<std::unique_ptr<BackupDestination>> BackupFamily::destinationOf(BackupPlace place)
{
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto readingSecret = store->readBackupSecret(place.id);
    const std::optional<QString> secret = co_await std::move(readingSecret);
    std::optional<QByteArray> seed;
    // The seed stays none for other kinds, and also for a cloud place when no recovery phrase is
    // stored.
    if (place.kind == u"cloud") {
        auto deriving = _cloudSeed();
        seed = co_await std::move(deriving);
    }
    std::unique_ptr<BackupDestination> destination = destinationFor(place, std::move(seed), {}, secret);
    co_return destination;
}

} // namespace velkani
