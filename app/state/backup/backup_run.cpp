// One backup run: the account collected and sealed once, then every place
// that is on served in turn, e-mail places with a whole archive and the
// others with the next member of their chain. One place's failure never
// stops the others, and the run ends the same way on every path: its
// archives deleted, its statuses stored, its lock released.

#include "app/backup/backup_lock.h"
#include "app/backup/backup_names.h"
#include "app/backup/backup_texts.h"
#include "app/backup/destinations/dest_email.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/prefs/settings_values.h"
#include "app/util/one_shot.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Longest a run waits for the data region before it goes on without one.
constexpr std::chrono::seconds kRegionWait { 20 };
// Delay until the next try after a scheduled run that reached no place, counted from the end of
// that run.
constexpr std::chrono::seconds kScheduledRetry { 3600 };

const QString kRunBuildFailed = u"The backup could not be made on this device. Check that there is free space."_s;

bool isCloud(const BackupPlace& place)
{
    return place.kind == u"cloud";
}

// Carries the time of the last success over from the earlier status, so a failed try does not
// erase it. The size is left empty.
PlaceStatus failedStatus(const PlaceStatus& before, qint64 startMs, QString err, QString code)
{
    return PlaceStatus { before.ok, startMs, std::move(err), std::move(code), std::nullopt };
}

// Settles `done` once `task` ends, however long that takes.
QCoro::Task<> settleAfter(QCoro::Task<std::optional<QString>> task, OneShot<Settled> done)
{
    co_await std::move(task);
    done.complete(Settled {});
}

} // namespace

// What a run keeps beside the family, so that its end needs nothing of a
// family that is gone: the statuses so far, whether a place was reached,
// the shared chain run with the archives written, the text-only archive.
struct BackupFamily::RunRecord {
    qint64 startMs = 0;
    // Begins as a copy of the stored map, so places this run does not serve keep their old status
    // when the whole map is written back.
    std::map<QString, PlaceStatus> statuses;
    bool reached = false;
    // Stays null until the account is collected and the key derived, so the end of the run must
    // allow for null.
    std::shared_ptr<ChainRun> run;
    std::optional<QString> textOnly;
    // Set before the export is tried, so a second e-mail place does not repeat one that failed.
    bool textOnlyTried = false;
    QStringList temporaryFiles() const
    {
        QStringList files = run ? run->temporaryFiles : QStringList();
        if (textOnly && !files.contains(*textOnly))
            files.append(*textOnly);
        return files;
    }
};

QString BackupFamily::_plainWhen(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    return local.toString(u"d/M/yyyy HH:mm"_s);
}

// Sets the retry time in the settings and then in the store. No delay clears both: the settings
// get no value and the store an empty text.
QCoro::Task<> BackupFamily::_setBackupRetry(std::optional<std::chrono::seconds> delay)
{
    std::optional<qint64> at;
    if (delay)
        at = Clock::instance().nowMs() + std::chrono::milliseconds(*delay).count();
    const QString text = at ? QString::number(*at) : QString();
    m_hooks.settings().retryAt = at ? std::optional<QString>(text) : std::nullopt;
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto saving = saveQuietly(store->saveBackupRetryAt(text));
    co_await std::move(saving);
}

// Waits until the resolving has ended or the limit has passed, whichever comes first. The limit
// does not cancel the resolving: its handle is dropped and it runs on.
QCoro::Task<> BackupFamily::_regionWithin(std::chrono::seconds limit)
{
    OneShot<Settled> resolved;
    auto resolving = settleAfter(resolveDataRegion(), resolved);
    Q_UNUSED(resolving);
    co_await resolved.wait(limit);
}

// Takes one backup from its guards to its clean-up and gives true when at least one place was
// reached. False can also mean that the run never began, because another one is running, no place
// is on or the lock is held. What went wrong at a place stands in its status, not in the result.
QCoro::Task<bool> BackupFamily::backupNow(bool scheduled)
{
    if (m_hooks.duressActive() || m_running || !m_hooks.identityLoaded() || !m_hooks.onboarded())
        co_return false;
    const LifeToken::Watch life = m_life.watch();
    const auto placesOn = [this] {
        std::vector<BackupPlace> on;
        for (BackupPlace& place : places()) {
            if (place.on)
                on.push_back(std::move(place));
        }
        return on;
    };
    std::vector<BackupPlace> on = placesOn();
    if (on.empty())
        co_return false;
    if (!m_dataRegion && std::any_of(on.begin(), on.end(), isCloud)) {
        auto settling = _regionWithin(kRegionWait);
        co_await std::move(settling);
        if (life.gone())
            co_return false;
        // Other code may have changed the places during the wait, so the list is built again.
        on = placesOn();
    }
    // Taken after the wait for the region, so a run that is still waiting does not hold the lock.
    std::optional<BackupLock> lock = BackupLock::take(VelkaniStorage::instance().root());
    if (!lock) {
        logState(u"backup", u"busy_elsewhere");
        co_return false;
    }
    m_running = true;
    m_runEnd.emplace();
    m_progress = 0.0;
    m_stage = tx(u"Sealing your backup\u2026"_s);
    m_hooks.notify();
    auto record = std::make_shared<RunRecord>();
    record->startMs = Clock::instance().nowMs();
    record->statuses = statuses();
    const std::shared_ptr<SecureStore> store = m_hooks.store;

    std::exception_ptr failure;
    // The exception is only kept here, because C++ allows no co_await inside a handler and the
    // clean-up below has to await its saves.
    try {
        auto serving = _servePlaces(std::move(on), record);
        co_await std::move(serving);
    } catch (...) {
        failure = std::current_exception();
    }

    // The file list comes from the record and not from the family, so the archives are deleted
    // even when the family is gone.
    for (const QString& file : record->temporaryFiles())
        QFile::remove(file);
    const qint64 endMs = Clock::instance().nowMs();
    // Empty clears the retry.
    QString retryText;
    // A manual run that reached nothing leaves a waiting retry alone. A scheduled run that ends at
    // 12:05 with nothing reached sets the retry to 13:05, and a run of either kind that reached a
    // place clears it.
    const bool retryChanges = record->reached || scheduled;
    if (!record->reached && scheduled)
        retryText = QString::number(endMs + std::chrono::milliseconds(kScheduledRetry).count());
    const QString statusText = PlaceStatus::mapToJson(record->statuses);
    // Members may be touched only while the family lives. The saves further down go through the
    // local store pointer instead.
    if (!life.gone()) {
        BackupSettings& settings = m_hooks.settings();
        settings.placeStatus = statusText;
        // The last run is dated by its start, and a run that reached no place does not move it.
        if (record->reached)
            settings.lastRunAt = record->startMs;
        if (retryChanges)
            settings.retryAt = retryText.isEmpty() ? std::nullopt : std::optional<QString>(retryText);
    }
    // Stored even when the state went away mid-run: the next start reads them.
    if (record->reached) {
        auto savingRunAt = saveQuietly(store->saveBackupRunAt(record->startMs));
        co_await std::move(savingRunAt);
    }
    if (retryChanges) {
        auto savingRetry = saveQuietly(store->saveBackupRetryAt(retryText));
        co_await std::move(savingRetry);
    }
    auto savingStatus = saveQuietly(store->saveBackupStatus(statusText));
    co_await std::move(savingStatus);
    // Released after the last save, so a run that takes the lock next cannot have its stored
    // results overwritten by this one.
    lock->release();
    if (life.gone())
        co_return false;
    m_running = false;
    m_runEnd->finish();
    m_progress.reset();
    m_stage.reset();
    _armBackupSchedule();
    m_hooks.notify();
    // The failure is looked at only after the clean-up. A state that went away ends as a plain
    // false; another exception goes on to the caller.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const StateGone&) {
            co_return false;
        }
    }
    co_return record->reached;
}

// Collects the account once, then serves the places in list order and writes each outcome to the
// shared record. StateGone leaves the whole function, while other standard exceptions from a
// place's turn become that place's status.
QCoro::Task<> BackupFamily::_servePlaces(std::vector<BackupPlace> places, std::shared_ptr<RunRecord> record)
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    const qint64 startMs = record->startMs;
    auto reading = store->readMnemonic();
    const std::optional<QString> phrase = co_await std::move(reading);
    life.check();
    std::optional<CollectedBackup> collected;
    QString key;
    // A missing or blank phrase leaves the key empty, which the test further down turns into a
    // build failure.
    if (phrase && !phrase->trimmed().isEmpty()) {
        try {
            auto collecting = _collectBackup(m_hooks.settings().plan.media);
            collected = co_await std::move(collecting);
        } catch (const StateGone&) {
            throw;
        } catch (const std::exception&) {
            collected.reset();
        }
        life.check();
        auto deriving = _backupKeyFor(*phrase);
        key = co_await std::move(deriving);
        life.check();
    }
    // No phrase, a failed collection and empty data end alike: each place gets the same failure,
    // and nothing is sent.
    if (key.isEmpty() || !collected || collected->data.empty()) {
        for (const BackupPlace& place : places)
            record->statuses[place.id] = failedStatus(
                record->statuses[place.id], startMs, tx(kRunBuildFailed), BackupDestCode::build.toString());
        co_return;
    }
    // The collected data and the key are moved away here, so later code must reach them through
    // the record's run.
    record->run = _chainRun(std::move(*collected), std::move(key), startMs);
    const std::optional<QDateTime> oldBackupsAt = m_hooks.oldBackupsAt();
    const auto count = double(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        const BackupPlace& place = places[i];
        // Copied before the entry is overwritten, as a failure needs the old success time. An id
        // without a status gets an empty one from operator[].
        const PlaceStatus before = record->statuses[place.id];
        // A held cloud place counts as failed and does not mark the run as reached, so a run with
        // only such places returns false.
        if (isCloud(place) && oldBackupsAt && startMs < oldBackupsAt->toMSecsSinceEpoch()) {
            const QString held = tx(u"Your older backups are kept on "_s) + BackupTexts::kCloudName.toString()
                + tx(u" until "_s) + _plainWhen(*oldBackupsAt)
                + tx(u", when they open again. New backups go there after that."_s);
            record->statuses[place.id] = failedStatus(before, startMs, held, u"held"_s);
            logState(u"backup", u"place_held", Json { { "kind", place.kind } });
            continue;
        }
        m_stage = tx(u"Sending to "_s) + place.title() + u"\u2026"_s;
        m_hooks.notify();
        record->run->progress = [this, life, i, count](qint64 sent, qint64 all) {
            if (life.gone())
                return;
            // With half sent to the second of three places, i is 1 and the progress is (1 + 0.5) /
            // 3 = 0.5. A total of zero counts as nothing sent, which avoids dividing by it.
            const double part = all > 0 ? double(sent) / double(all) : 0.0;
            m_progress = (double(i) + part) / count;
            m_hooks.notify();
        };
        try {
            auto building = destinationOf(place);
            std::shared_ptr<BackupDestination> destination = co_await std::move(building);
            life.check();
            qint64 size = 0;
            if (place.kind == u"email") {
                auto sending = _sendWhole(destination, record);
                size = co_await std::move(sending);
            } else {
                auto sending = _sendChainMember(place, destination, record->run);
                size = co_await std::move(sending);
                life.check();
                // Reached only when the member went through, since a failed send throws past this
                // step.
                if (isCloud(place)) {
                    auto leaving = _leaveOldRegion(place.id);
                    co_await std::move(leaving);
                }
            }
            life.check();
            // The success is dated now, after the sending, while the try keeps the start time of
            // the run.
            record->statuses[place.id]
                = PlaceStatus { Clock::instance().nowMs(), startMs, std::nullopt, std::nullopt, size };
            record->reached = true;
        } catch (const StateGone&) {
            // Without this handler in front, a state that is gone could be booked as a failure of
            // the place, and the loop would go on.
            throw;
        } catch (const BackupDestError& error) {
            record->statuses[place.id] = failedStatus(before, startMs, error.message(), error.code());
            logState(u"backup", u"place_fail", Json { { "kind", place.kind }, { "code", error.code() } });
        } catch (const std::exception& error) {
            const QString type = EventLog::errorType(error);
            record->statuses[place.id]
                = failedStatus(before, startMs, tx(u"The backup did not go through ("_s) + type + u")."_s, u"error"_s);
            logState(u"backup", u"place_fail", Json { { "kind", place.kind }, { "e", type } });
        }
    }
}

// Sends a whole archive and falls back to the text-only one when the full file is over the e-mail
// limit. The result is the size of the file that was really sent.
QCoro::Task<qint64> BackupFamily::_sendWhole(
    std::shared_ptr<BackupDestination> destination, std::shared_ptr<RunRecord> record)
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<ChainRun> run = record->run;
    auto making = _baseArchive(run);
    std::optional<QString> file = co_await std::move(making);
    life.check();
    if (file) {
        // Noted before the later steps that can throw, so the end of the run finds the file and
        // deletes it.
        run->keepTemporary(*file);
        if (QFileInfo(*file).size() > EmailDestination::kMaxBytes) {
            if (!record->textOnlyTried) {
                record->textOnlyTried = true;
                auto exporting = exportBackupToFile(false);
                record->textOnly = co_await std::move(exporting);
                life.check();
            }
            file = record->textOnly;
        }
    }
    // Covers both ways to have no file: the full archive was not made, or it was too large and the
    // text-only export gave nothing.
    if (!file)
        throw BackupDestError(BackupDestCode::build, tx(u"The backup could not be made on this device."_s));
    const qint64 size = QFileInfo(*file).size();
    // The name is made from the run's start in UTC, so it does not depend on how long earlier
    // places took.
    auto uploading = destination->upload(
        *file, BackupNames::make(QDateTime::fromMSecsSinceEpoch(record->startMs, QTimeZone::utc())), run->progress);
    co_await std::move(uploading);
    life.check();
    logState(u"backup", u"place_ok", Json { { "kind", destination->kind() }, { "mode", "full" } });
    co_return size;
}

// Starts a run without waiting for it. The lambda captures nothing and takes its values as
// parameters, because parameters are copied into the coroutine, while captures would die with the
// lambda object at the end of the statement.
void BackupFamily::_startRun(bool scheduled)
{
    // QCoro keeps a started coroutine alive when its handle is dropped; a
    // failure that leaves the run is logged by its type.
    auto running = [](BackupFamily* family, bool scheduled, LifeToken::Watch life) -> QCoro::Task<> {
        try {
            auto run = family->backupNow(scheduled);
            co_await std::move(run);
        } catch (const std::exception& error) {
            if (!life.gone())
                logState(u"backup", u"run_fail", Json { { "e", EventLog::errorType(error) } });
        }
    }(this, scheduled, m_life.watch());
    Q_UNUSED(running);
}

} // namespace velkani
