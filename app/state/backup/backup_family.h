#pragma once

// The backup family: the account's backup document collected once per run
// or export, sealed into one archive in the file store's "tmp", the copy
// the user exports, and the destination of a backup place with its secret
// from the secure store. Built by the state over its hooks. Main thread only.

#include "app/backup/backup_destination.h"
#include "app/backup/backup_lock.h"
#include "app/backup/backup_place.h"
#include "app/backup/backup_plan.h"
#include "app/backup/backup_reader.h"
#include "app/backup/cloud_destination.h"
#include "app/state/backup/backup_collect.h"
#include "app/state/backup/backup_hooks.h"
#include "app/state/backup/chain_run.h"
#include "app/state/backup/chain_state_files.h"
#include "app/state/common/completion.h"
#include "app/state/common/life_token.h"
#include "app/util/clock.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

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
    // Deletes every backup of the account in each region of the cloud, "eu"
    // then "in" (the account is being deleted everywhere). Never fails: a
    // region's failure is logged and the next one follows.
    QCoro::Task<> _wipeCloudBackups();

    // ---- the run to every place (backup_run.cpp) ----
    // One backup to every place that is on; true when at least one got it
    // or was already up to date. Never two at a time, here or in another
    // state over the same data root (BackupLock).
    QCoro::Task<bool> backupNow(bool scheduled = false);
    bool running() const { return m_running; }
    // The plan, the last outcome per place and the run times (milliseconds
    // since the epoch) as the state keeps them.
    const BackupPlan& plan() const;
    std::map<QString, PlaceStatus> statuses() const;
    std::optional<qint64> lastRunAt() const;
    // The latest success at any place.
    std::optional<qint64> lastBackupAt() const;
    std::optional<qint64> retryAt() const;
    // 0..1 and the stage's sentence while a run goes; none while idle.
    std::optional<double> progress() const { return m_progress; }
    const std::optional<QString>& stage() const { return m_stage; }
    // With a delay: a retry then, stored; without: none, the key deleted.
    QCoro::Task<> _setBackupRetry(std::optional<std::chrono::seconds> delay);
    // Local "5/1/2026 09:05".
    static QString _plainWhen(const QDateTime& time);

    // ---- settings, schedule and places (backup_schedule.cpp, backup_places.cpp) ----
    QCoro::Task<> _loadBackupSettings();
    // Prepares a state built for one background run: its reduced load, then
    // the backup settings without the tick; true when a run may start.
    QCoro::Task<bool> loadForBackup();
    QCoro::Task<> _migrateOldBackupSettings();
    // (Re)starts the 60-second tick while the plan is on and a place is on.
    void _armBackupSchedule();
    // Stops the tick (a headless state never ticks).
    void _stopBackupSchedule() { m_tick.reset(); }
    bool scheduleArmed() const { return m_tick != nullptr; }
    std::optional<QDateTime> nextBackupAt() const;
    // One tick: starts a scheduled run when one is due.
    void _backupTickNow();
    // Runs a due scheduled backup; true at once when none is due.
    QCoro::Task<bool> _scheduledBackupIfDue();
    QCoro::Task<> setBackupPlan(BackupPlan plan);
    QCoro::Task<> setBackupPlaceOn(QString placeId, bool on);
    QCoro::Task<BackupPlace> addBackupPlace(
        QString kind, std::map<QString, QString> settings, std::optional<QString> secret);
    QCoro::Task<> removeBackupPlace(QString placeId);
    // None when the place answers, else the sentence for the user.
    static QCoro::Task<std::optional<QString>> checkBackupPlace(std::shared_ptr<BackupDestination> destination);
    // One whole archive, or every member of the chain `item` belongs to.
    static QCoro::Task<> deleteBackupIn(std::shared_ptr<BackupDestination> destination, RemoteBackup item);
    static QString _newPlaceId();
    // Adds a cloud place in the default region when there is none, so that
    // a device reported lost backs up once more before it is erased.
    void _ensureCloudPlace();
    // "pin_set" or "not_me": a run starts when a place is on.
    void _afterBackupShareChanged(const QString& reason);
    std::vector<BackupPlace> places() const { return BackupPlace::listFromJson(m_hooks.places()); }

    // ---- restoring an archive (backup_import.cpp, backup_apply.cpp) ----
    using MediaPaths = BackupReader::MediaPaths;
    // What a read-only import collects of each archive, for a chain's merge.
    struct Collected {
        Json document;
        MediaPaths mediaPaths;
        std::vector<Json> faces;
    };
    using ChainCollector = std::shared_ptr<std::vector<Collected>>;
    // Imports the archive at `path`: the number of messages its document
    // holds, 0 when `readOnly` collected it instead, none on failure with
    // the sentence in importError() (none and no sentence without a
    // recovery phrase). `sync` places media under fresh names and admits
    // the document as a sync delta. Holds the backup lock while it writes.
    QCoro::Task<std::optional<qint64>> importBackupFromFile(
        QString path, ChainCollector readOnly = {}, bool sync = false);
    // An archive, or an older sealed document, given as bytes; the same result.
    QCoro::Task<std::optional<qint64>> importBackupFromBytes(QByteArray bytes);
    // The sentence of the last failed import; none after a success.
    const std::optional<QString>& importError() const { return m_importError; }
    // The plaintext of a sealed document under the stored shares and `phrase`.
    QCoro::Task<QByteArray> _openBackupSealed(QByteArray sealed, QString phrase);
    // Adds `document` to the account: stored rows and settings win, only
    // what is missing is added. The number of messages it held, or none
    // when applying failed (logged).
    QCoro::Task<std::optional<qint64>> _applyBackupMap(
        Json document, MediaPaths mediaPaths = {}, std::vector<Json> faces = {}, bool sync = false);
    // Circles by id then by name, missing chat circles and stars; whether
    // anything changed.
    QCoro::Task<bool> _mergeOrganisation(Json document);
    // Pictures and the recording, transcript and call-note indexes.
    QCoro::Task<> _applyBackupExtras(Json document, std::vector<Json> faces);
    // Fetches, one at a time, media the restored messages name but lack.
    QCoro::Task<> _sweepRestoredMedia();
    static constexpr int kSweepLimit = 500;
    // The admitted form of a sync delta, with `mediaPaths` rewritten to
    // this device's ids and refused media files deleted.
    QCoro::Task<Json> _syncAdmit(Json document, MediaPaths* mediaPaths);

    // ---- restoring from places and chains (backup_restore.cpp) ----
    // One entry per chain at the place, newest chain first: the newest
    // member's name, time and id with the size of every member summed. A
    // lone file is a chain of its own. Throws the listing's BackupDestError.
    static QCoro::Task<std::vector<RemoteBackup>> backupsIn(std::shared_ptr<BackupDestination> destination);
    // Brings `backup` down into "tmp" (a chain member with the members
    // before it) and imports it; `progress` hears (bytes done, bytes in all)
    // and never moves back. The number of messages, or none with
    // importError() set. Holds the backup lock from the first download to
    // the apply; the temporary files are gone when it returns or throws.
    QCoro::Task<std::optional<qint64>> restoreFrom(
        std::shared_ptr<BackupDestination> destination, RemoteBackup backup, BackupProgress progress = {});
    // Imports the downloaded members of one chain, oldest first, as one
    // document: media of messages the merge dropped and older copies of a
    // picture are deleted. The number of messages, or none with
    // importError() set.
    QCoro::Task<std::optional<qint64>> importBackupChain(QStringList paths);

    // ---- the profile snapshot at the cloud (profile_snapshot.cpp) ----
    // After the handle or status changed, or a cloud place moved region:
    // seals {"v": 1, "handle", "status"} (each only when set) under the
    // backup key and stores it at the first cloud place that is on. Nothing
    // in the duress session, with the relay connection off or without a
    // handle and a status. Never fails (logged).
    QCoro::Task<> _maybeUploadProfileSnapshot();
    // Fetches the snapshot from "eu", then "in", and applies the first that
    // opens as a backup document (filling only an empty handle and status);
    // whether one was applied. Never fails (logged).
    QCoro::Task<bool> _restoreProfileSnapshot();

    // ---- the previous PIN share (old_backups.cpp) ----
    // Once the relay releases the share from before the last PIN reset,
    // stores it so older backups open again. Never fails.
    QCoro::Task<> _fetchOldBackups();
    // Asks the relay never to release it; none on success, else the sentence.
    QCoro::Task<std::optional<QString>> cancelOldBackups();

    // ---- recovery pieces held by trusted contacts (recovery_shares.h) ----
    RecoveryShares& shares() { return m_shares; }
    const RecoveryShares& shares() const { return m_shares; }

    // The user's export name before ".velkani" at local time `ms`:
    // "velkani-backup-2026-01-051430", with "-text" without media.
    static QString exportName(qint64 ms, bool media);

private:
    QCoro::Task<qint64> _sendDelta(BackupPlace place, std::shared_ptr<BackupDestination> destination,
        std::shared_ptr<ChainRun> run, ChainState state, ChainDelta delta);
    QCoro::Task<qint64> _sendBase(
        BackupPlace place, std::shared_ptr<BackupDestination> destination, std::shared_ptr<ChainRun> run, QString why);
    // A chain member's name at its places: named by the second, so a run
    // within the second of the one before names its members a second later
    // rather than over that run's.
    QString _memberName(ChainRun& run, const QString& chain);

    struct RunRecord;
    QCoro::Task<> _servePlaces(std::vector<BackupPlace> places, std::shared_ptr<RunRecord> record);
    QCoro::Task<qint64> _sendWhole(std::shared_ptr<BackupDestination> destination, std::shared_ptr<RunRecord> record);
    QCoro::Task<> _regionWithin(std::chrono::seconds limit);
    void _startRun(bool scheduled);

    QCoro::Task<std::optional<QString>> _resolveDataRegion();
    // The backup lock for an import, once a run of this state has ended;
    // none when another process holds it.
    QCoro::Task<std::optional<BackupLock>> _importLock();
    QCoro::Task<std::optional<qint64>> _importChainLocked(QStringList paths);
    QCoro::Task<std::optional<qint64>> _importArchive(QString path, ChainCollector readOnly, bool sync, QString phrase);
    void _failImport(const QString& sentence);
    // The guard's end: the not-a-backup sentence unless one is set, and "import_fail".
    void _importFailed(const std::exception& error);
    // The decoded document of a sealed one; none (with the not-a-backup
    // sentence) when it is not a map. Throws, with the different-words
    // sentence set, when no key opens it, and on malformed JSON.
    QCoro::Task<std::optional<Json>> _openDocument(QByteArray sealed, QString phrase);
    QCoro::Task<> _savePlaces(std::vector<BackupPlace> places);

    const BackupHooks m_hooks;
    std::optional<QString> m_dataRegion;
    bool m_running = false;
    // Finished when the run that is going ends.
    std::optional<Completion> m_runEnd;
    std::optional<QString> m_importError;
    // While a restore or a chain import holds the backup lock, the imports
    // it makes do not take it again.
    int m_importLockHeld = 0;
    std::optional<double> m_progress;
    std::optional<QString> m_stage;
    // The time the last chain member of this run of the app was named by.
    qint64 m_lastMemberAtMs = 0;
    std::unique_ptr<ScheduledCall> m_tick;
    // The tick that is firing, kept alive until the next one.
    std::unique_ptr<ScheduledCall> m_firedTick;
    LifeToken m_life;
    BackupCollect m_collect { m_hooks, m_life };
    RecoveryShares m_shares { m_hooks.store, m_hooks.shares };
};

} // namespace velkani
