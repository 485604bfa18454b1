#pragma once

// The backup family: the account's backup document collected once per run
// or export, sealed into one archive in the file store's "tmp", the copy
// the user exports, and the destination of a backup place with its secret
// from the secure store. Built by the state over its hooks. Main thread only.

#include "app/backup/backup_destination.h"
#include "app/backup/backup_place.h"
#include "app/backup/cloud_destination.h"
#include "app/state/backup/backup_collect.h"
#include "app/state/backup/backup_hooks.h"
#include "app/state/backup/chain_run.h"
#include "app/state/backup/chain_state_files.h"
#include "app/state/common/life_token.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class BackupFamily {
public:
    explicit BackupFamily(BackupHooks hooks) : m_hooks(std::move(hooks)) { }
    BackupFamily(const BackupFamily&) = delete;
    BackupFamily& operator=(const BackupFamily&) = delete;

    QCoro::Task<ChatHistory> _fullHistory() { return m_collect._fullHistory(); }
    QCoro::Task<CollectedBackup> _collectBackup(bool media) { return m_collect._collectBackup(media); }

    // Writes the archive of `document` and `files` as "tmp/<name>.velkani",
    // replacing a file of that name, complete or not at all. None without
    // the file store's data root (nothing logged) and on any failure
    // (logged as "export_fail").
    QCoro::Task<std::optional<QString>> _writeArchive(Json document, QStringList files, QString name, QString key);
    // The whole backup for the user, with or without media ("-text"), under
    // the local minute's name; none without a recovery phrase or on failure.
    QCoro::Task<std::optional<QString>> exportBackupToFile(bool media = true);
    // The backup key of `phrase`, mixed with the stored PIN share when one is held.
    QCoro::Task<QString> _backupKeyFor(QString phrase);
    // The place's destination with its secret and, for the cloud, the seed
    // of the stored recovery phrase; no host-key prompt. Throws
    // BackupDestError "config" as destinationFor does.
    QCoro::Task<std::unique_ptr<BackupDestination>> destinationOf(BackupPlace place);

    // ---- chain members at places (backup_chain_members.cpp) ----
    // A run's shared part over `collected`, with a new chain id.
    static std::shared_ptr<ChainRun> _chainRun(CollectedBackup collected, QString key, qint64 startMs);
    // The run's base archive, "velkani-base-<chain id>" with "chain"
    // {"id", "seq": 0}, written on first need; none when it cannot be written.
    QCoro::Task<std::optional<QString>> _baseArchive(std::shared_ptr<ChainRun> run);
    // Sends the next member of the place's chain (a delta, or a base with
    // older chains pruned) and stores the new state; the bytes sent, 0 when
    // nothing changed. Throws the upload's BackupDestError, "build" when an
    // archive cannot be written, and ChainStateWriteError.
    QCoro::Task<qint64> _sendChainMember(
        BackupPlace place, std::shared_ptr<BackupDestination> destination, std::shared_ptr<ChainRun> run);
    // Deletes the chains beyond the plan's "keep" (one at the cloud); never
    // fails (a failure stops it and is logged).
    QCoro::Task<> _pruneBackups(std::shared_ptr<BackupDestination> destination);
    static QCoro::Task<> _saveChainState(QString placeId, ChainState state, QString key)
    {
        return ChainStateFiles::_saveChainState(std::move(placeId), std::move(state), std::move(key));
    }
    static QCoro::Task<std::optional<ChainState>> _readChainState(QString placeId, QString key)
    {
        return ChainStateFiles::_readChainState(std::move(placeId), std::move(key));
    }
    static void _forgetChainState(const QString& placeId) { ChainStateFiles::_forgetChainState(placeId); }

    // ---- the data region and cloud places (backup_region.cpp) ----
    // The cloud seed of the stored recovery phrase; none without one.
    QCoro::Task<std::optional<QByteArray>> _cloudSeed();
    // The cloud of `region`; none without a recovery phrase.
    QCoro::Task<std::unique_ptr<CloudDestination>> cloudIn(QString region);
    const std::optional<QString>& dataRegion() const { return m_dataRegion; }
    // The data region when known, else the region of the relay's cell.
    QString defaultCloudRegion() const;
    // The account's data region: the one stored for the account, else the
    // relay's (asked of the account directory and recorded at the relay when
    // the relay has none); cloud places move to it. Never fails.
    QCoro::Task<std::optional<QString>> resolveDataRegion();
    // Moves every cloud place to the data region, noting the region it left
    // as "was_region" and forgetting its chain state.
    QCoro::Task<> _pinCloudRegion();
    // After a cloud place's backup: wipes the region it left, then forgets
    // "was_region". Never fails; a failed wipe keeps "was_region".
    QCoro::Task<> _leaveOldRegion(QString placeId);

    // The user's export name before ".velkani" at local time `ms`:
    // "velkani-backup-2026-01-051430", with "-text" without media.
    static QString exportName(qint64 ms, bool media);

private:
    QCoro::Task<qint64> _sendDelta(BackupPlace place, std::shared_ptr<BackupDestination> destination,
        std::shared_ptr<ChainRun> run, ChainState state, ChainDelta delta);
    QCoro::Task<qint64> _sendBase(
        BackupPlace place, std::shared_ptr<BackupDestination> destination, std::shared_ptr<ChainRun> run, QString why);

    QCoro::Task<std::optional<QString>> _resolveDataRegion();
    QCoro::Task<> _savePlaces(std::vector<BackupPlace> places);

    const BackupHooks m_hooks;
    std::optional<QString> m_dataRegion;
    LifeToken m_life;
    BackupCollect m_collect { m_hooks, m_life };
};

} // namespace velkani
