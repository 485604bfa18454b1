// The backup settings as the state keeps them (read at start, an older
// version's moved over once) and the weekly schedule: a 60-second tick on the
// process clock that starts a run when the plan says one is due, a failed
// scheduled run waiting for its retry an hour later.

#include "app/data/secure_store.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/prefs/settings_values.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The tick only checks whether a run is due, so a due run can start up to about a minute late.
constexpr std::chrono::seconds kTick { 60 };

// None when absent, not a decimal integer, or below 1.
std::optional<qint64> storedTime(const std::optional<QString>& text)
{
    // Text such as "12.5" or an empty one leaves ok false, and "0" parses but fails the lower
    // bound; both give none.
    bool ok = false;
    const qint64 value = text ? text->trimmed().toLongLong(&ok) : 0;
    return ok && value >= 1 ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QDateTime> localOf(const std::optional<qint64>& ms)
{
    return ms ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
}

bool anyOn(const std::vector<BackupPlace>& places)
{
    return std::any_of(places.begin(), places.end(), [](const BackupPlace& place) { return place.on; });
}

} // namespace

const BackupPlan& BackupFamily::plan() const
{
    return m_hooks.settings().plan;
}

std::map<QString, PlaceStatus> BackupFamily::statuses() const
{
    return PlaceStatus::mapFromJson(m_hooks.settings().placeStatus);
}

std::optional<qint64> BackupFamily::lastRunAt() const
{
    return m_hooks.settings().lastRunAt;
}

// Takes the newest success over all stored statuses, whether or not their places are still on. It
// differs from lastRunAt, which is the start of a run.
std::optional<qint64> BackupFamily::lastBackupAt() const
{
    std::optional<qint64> latest;
    for (const auto& [id, status] : statuses()) {
        if (status.ok && (!latest || *status.ok > *latest))
            latest = status.ok;
    }
    return latest;
}

std::optional<qint64> BackupFamily::retryAt() const
{
    return storedTime(m_hooks.settings().retryAt);
}

// Reads the stored values first and fills the settings in one go after the life check, so a state
// that goes away during these reads leaves them untouched. The schedule is armed last, when the
// places are known.
QCoro::Task<> BackupFamily::_loadBackupSettings()
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto readingPlan = store->readBackupPlan();
    const std::optional<QString> plan = co_await std::move(readingPlan);
    auto readingPlaces = store->readBackupPlaces();
    std::optional<QString> places = co_await std::move(readingPlaces);
    auto readingStatus = store->readBackupStatus();
    const std::optional<QString> status = co_await std::move(readingStatus);
    auto readingRunAt = store->readBackupRunAt();
    const qint64 runAt = co_await std::move(readingRunAt);
    auto readingRetry = store->readBackupRetryAt();
    const std::optional<QString> retry = co_await std::move(readingRetry);
    life.check();
    BackupSettings& settings = m_hooks.settings();
    settings.plan = BackupPlan::fromJson(plan);
    settings.places = std::move(places);
    settings.placeStatus = status;
    // Goes through text so that storedTime applies its lower bound: a stored 0 becomes none, the
    // same as no run so far.
    settings.lastRunAt = storedTime(QString::number(runAt));
    settings.retryAt = retry;
    auto loadingShares = m_shares.load();
    co_await std::move(loadingShares);
    life.check();
    // A missing plan marks settings that were not moved over yet. The migration saves a plan, so a
    // later start skips this step.
    if (!plan) {
        auto migrating = _migrateOldBackupSettings();
        co_await std::move(migrating);
        life.check();
    }
    auto readingRegion = store->readDataRegion(m_hooks.accountId());
    std::optional<QString> region = co_await std::move(readingRegion);
    life.check();
    m_dataRegion = std::move(region);
    auto pinning = _pinCloudRegion();
    co_await std::move(pinning);
    life.check();
    _armBackupSchedule();
}

QCoro::Task<bool> BackupFamily::loadForBackup()
{
    const LifeToken::Watch life = m_life.watch();
    auto loading = m_hooks.loadHeadless();
    const bool ready = co_await std::move(loading);
    life.check();
    if (!ready)
        co_return false;
    auto settings = _loadBackupSettings();
    co_await std::move(settings);
    life.check();
    // Loading has just armed the schedule; without this stop, its tick could start a run of its
    // own beside the one the caller decides on.
    _stopBackupSchedule();
    const QList<Conversation>* conversations = m_hooks.conversations();
    const auto convos = conversations ? static_cast<qint64>(conversations->size()) : 0;
    logState(u"backup", u"headless_ready", Json { { "convos", convos } });
    co_return true;
}

// Turns the old switch into one place and a weekly plan. When the switch was off no place is
// added, but the plan is still saved, so the migration does not come up again.
QCoro::Task<> BackupFamily::_migrateOldBackupSettings()
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto readingSwitch = store->readRelayBackupEnabled();
    const bool wasOn = co_await std::move(readingSwitch);
    auto readingTarget = store->readBackupTarget();
    const std::optional<QString> target = co_await std::move(readingTarget);
    auto readingFolder = store->readBackupFolder();
    const std::optional<QString> folder = co_await std::move(readingFolder);
    life.check();
    BackupSettings& settings = m_hooks.settings();
    if (wasOn) {
        // A folder place needs both the device target and a folder that is not empty; otherwise
        // the place becomes a cloud one.
        const bool toFolder = target == u"device"_s && folder && !folder->isEmpty();
        BackupPlace place { _newPlaceId(), toFolder ? u"folder"_s : u"cloud"_s, true, {} };
        if (toFolder)
            place.settings[u"path"_s] = *folder;
        else
            place.settings[u"region"_s] = defaultCloudRegion();
        std::vector<BackupPlace> list = places();
        list.push_back(std::move(place));
        settings.plan = BackupPlan {}.copyWith({ .freq = BackupFrequency::weekly });
        auto saving = _savePlaces(std::move(list));
        co_await std::move(saving);
        life.check();
        logState(u"backup", u"migrated", Json { { "to", toFolder ? "folder" : "cloud" } });
    }
    const QString plan = QString::fromStdString(m_hooks.settings().plan.toJson().dump());
    // The plan is saved before the old keys are cleared. In the other order, an app that ended
    // between the two steps would have lost the old settings with no plan stored.
    auto savingPlan = saveQuietly(store->saveBackupPlan(plan));
    co_await std::move(savingPlan);
    auto clearing = saveQuietly(store->clearOldBackupKeys());
    co_await std::move(clearing);
}

void BackupFamily::_armBackupSchedule()
{
    // Drops a tick that is still waiting, so arming again does not leave two of them.
    m_tick.reset();
    const BackupSettings& settings = m_hooks.settings();
    // This desktop has no runner of background tasks to hand the next
    // backup time to; the app's own tick is the only schedule.
    if (settings.plan.freq == BackupFrequency::off || !anyOn(places()))
        return;
    // Each tick fires once and arms the next before it looks for a due run, so the ticking goes on
    // whatever the check decides.
    m_tick = Clock::instance().schedule(kTick, [this] {
        // The call that is running now stays alive until the next one fires.
        m_firedTick = std::move(m_tick);
        _armBackupSchedule();
        _backupTickNow();
    });
}

// Gives the later of the plan's next run and the retry time. A run due at 10:00 with a retry at
// 11:00 waits until 11:00, but one due at 12:00 stays at 12:00. When the plan gives no next run, a
// retry alone does not make one.
std::optional<QDateTime> BackupFamily::nextBackupAt() const
{
    if (!anyOn(places()))
        return std::nullopt;
    const BackupSettings& settings = m_hooks.settings();
    std::optional<QDateTime> next = settings.plan.nextRun(Clock::instance().nowLocal(), localOf(settings.lastRunAt));
    const std::optional<QDateTime> retry = localOf(retryAt());
    if (next && retry && *next < *retry)
        next = retry;
    return next;
}

void BackupFamily::_backupTickNow()
{
    if (m_running || m_hooks.duressActive() || !m_hooks.identityLoaded())
        return;
    const std::optional<QDateTime> next = nextBackupAt();
    if (!next || *next > Clock::instance().nowLocal())
        return;
    logState(u"backup", u"due");
    // Started as scheduled, so a run that reaches no place sets its own retry and the following
    // ticks wait for it.
    _startRun(true);
}

// True means that nothing is left to do: either no run was due or the due run reached a place.
// False means that a due run did not begin or reached no place.
QCoro::Task<bool> BackupFamily::_scheduledBackupIfDue()
{
    const std::optional<QDateTime> next = nextBackupAt();
    if (!next || *next > Clock::instance().nowLocal())
        co_return true;
    auto running = backupNow(true);
    const bool reached = co_await std::move(running);
    co_return reached;
}

void BackupFamily::_afterBackupShareChanged(const QString& reason)
{
    logState(u"backup", u"share_changed", Json { { "why", reason } });
    // This run is not a scheduled one: it does not wait for the due time, and if it reaches no
    // place it leaves the stored retry as it was.
    if (anyOn(places()))
        _startRun(false);
}

} // namespace velkani
