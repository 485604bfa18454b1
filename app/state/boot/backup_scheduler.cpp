/*
 * Runs background tasks without a window and reports true to the runner whatever came of them. The
 * dispatcher sends the lost-device task to its own check; any other task goes to the live state's
 * hook if one is set, and otherwise to a headless run. A headless run loads the account slots,
 * stops if nobody is signed in, and then works on a temporary AppState whose database is closed
 * afterwards. Only the headless backup asks first whether it is due.
 */
#include "app/state/boot/backup_scheduler.h"

#include "app/backup/backup_place.h"
#include "app/backup/backup_plan.h"
#include "app/data/account_slots.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/later_families.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Milliseconds since the epoch as stored; 0 when missing or not a number.
qint64 storedRunMs(const std::optional<QString>& text)
{
    // "1700000000000" gives that number, while "abc" or an empty text gives 0. For the retry time
    // 0 means no delay, since the present is always past it.
    bool ok = false;
    const qint64 value = text ? text->trimmed().toLongLong(&ok) : 0;
    return ok ? value : 0;
}

// Whether the stored settings ask for a backup now, read from a fresh store
// without its cache.
QCoro::Task<bool> backupDue()
{
    // The cheap reasons to say no come first: a plan that is off or no place switched on ends the
    // check before the run times are read. An empty list of places counts as none switched on.
    const auto store = std::make_shared<SecureStore>();
    auto readingPlan = store->readBackupPlan();
    const BackupPlan plan = BackupPlan::fromJson(co_await std::move(readingPlan));
    auto readingPlaces = store->readBackupPlaces();
    const std::vector<BackupPlace> places = BackupPlace::listFromJson(co_await std::move(readingPlaces));
    if (plan.freq == BackupFrequency::off
        || std::none_of(places.begin(), places.end(), [](const BackupPlace& place) { return place.on; }))
        co_return false;
    auto readingRun = store->readBackupRunAt();
    const qint64 lastRun = co_await std::move(readingRun);
    auto readingRetry = store->readBackupRetryAt();
    const qint64 retryAt = storedRunMs(co_await std::move(readingRetry));
    const QDateTime now = Clock::instance().nowLocal();
    // A last run below 1 stands for no earlier run, and the plan is then asked without one.
    const std::optional<QDateTime> previous
        = lastRun < 1 ? std::nullopt : std::optional(QDateTime::fromMSecsSinceEpoch(lastRun));
    const std::optional<QDateTime> next = plan.nextRun(now, previous);
    // Both limits must have passed. With the next run at 02:00 and a retry time of 04:00, a wake
    // at 03:00 is not due, and one at 04:00 is. A plan without a next run is never due.
    co_return next&&* next <= now&& now.toMSecsSinceEpoch() >= retryAt;
}

// A state of its own for one background run; its database closed after `run`.
template <typename Run> QCoro::Task<> withHeadlessState(Run run)
{
    // This coroutine owns the state until it ends, so the reference given to run stays valid
    // across its waits.
    auto state = std::make_unique<AppState>(StateRole::headless);
    auto loading = state->backup().loadForBackup();
    const bool loaded = co_await std::move(loading);
    // The callback is called even after a failed load and decides for itself what it can still do.
    auto running = run(*state, loaded);
    co_await std::move(running);
    // A load that failed early may never have opened the database.
    if (state->messageStore().isOpen()) {
        auto closing = state->messageStore().close();
        co_await std::move(closing);
    }
}

// Runs `task`; any failure is logged and swallowed.
QCoro::Task<bool> alwaysTrue(QCoro::Task<bool> task, QStringView what)
{
    try {
        // The task's own answer is dropped. An exception thrown inside it surfaces at this await,
        // which is why the await sits within the try.
        co_await std::move(task);
    } catch (const std::exception& error) {
        EventLog::instance().logError(what, error);
    }
    co_return true;
}

} // namespace

QCoro::Task<bool> BackupScheduler::runHeadless()
{
    // This host has no platform-channel bindings to set up for a background run.
    auto loadingSlots = AccountSlots::load();
    co_await std::move(loadingSlots);
    if (!AccountSlots::signedIn())
        co_return true;
    auto checking = backupDue();
    // Tested before a state is built, so a wake that is not due costs only a few reads of the
    // store.
    if (!co_await std::move(checking))
        co_return true;
    auto running = withHeadlessState([](AppState& state, bool loaded) -> QCoro::Task<> {
        // Without loaded data no backup is attempted, and the state is simply discarded.
        if (!loaded)
            co_return;
        auto backingUp = state.backup().backupNow(true);
        co_await std::move(backingUp);
    });
    co_await std::move(running);
    co_return true;
}

QCoro::Task<bool> BackupScheduler::runLostHeadless()
{
    auto loadingSlots = AccountSlots::load();
    co_await std::move(loadingSlots);
    if (!AccountSlots::signedIn())
        co_return true;
    // No due test here, and a failed load does not stop the check: it only sets canBackup to
    // false, so the check runs without a final backup.
    auto running = withHeadlessState([](AppState& state, bool loaded) -> QCoro::Task<> {
        auto checking = state.account().lostDevice().checkLostQuietly(
            kLostReason.toString(), LostRunOptions { .budget = kLostBudget, .canBackup = loaded });
        co_await std::move(checking);
    });
    co_await std::move(running);
    co_return true;
}

BackupTaskHandler backupCallbackDispatcher()
{
    return [](QString task, Json) -> QCoro::Task<bool> {
        // Compared first, so the lost-device check gets its own headless run even when a live
        // state has set the backup hook.
        if (task == BackupScheduler::kLostTask)
            return alwaysTrue(BackupScheduler::runLostHeadless(), u"headless_lost");
        // The window's state in this process backs up when its next time has come.
        if (const auto& live = LaterFamilies::scheduledBackupHook())
            return alwaysTrue(live(), u"headless_backup");
        return alwaysTrue(BackupScheduler::runHeadless(), u"headless_backup");
    };
}

} // namespace velkani
