/*
 * Condenses the backup places, their last outcomes and the schedule into one line and a dot. The
 * wording and the failure check are static and work from their arguments alone, with the current
 * time passed in. The rebuild gathers those values from the state, turns them into text and
 * signals when the line or the dot changed.
 */
#include "app/screens/settings/backup_hub.h"

#include "app/backup/backup_texts.h"
#include "app/screens/backup/backup_wording.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/util/clock.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

BackupHubController::BackupHubController(QObject* parent) : QObject(parent)
{
    rebuild();
}

QString BackupHubController::backupSummaryFor(const std::vector<BackupPlace>& places,
    const std::map<QString, PlaceStatus>& statuses, const std::optional<QDateTime>& lastBackup,
    const std::optional<QDateTime>& nextBackup, const QDateTime& now)
{
    QStringList failing;
    bool anyOn = false;
    for (const BackupPlace& place : places) {
        if (!place.on)
            continue;
        anyOn = true;
        const auto status = statuses.find(place.id);
        // A place that has no recorded outcome is not counted as failing.
        if (status != statuses.end() && status->second.failing())
            failing.append(place.title());
    }
    // This comes before the times are looked at, so an old backup goes unmentioned once the last
    // place is switched off.
    if (!anyOn)
        return u"Scheduled, encrypted backups to "_s + BackupTexts::kCloudName.toString()
            + u", your own cloud or server, or email; and restore"_s;
    const QString last = u"Last backup "_s + backupWhen(lastBackup, now);
    // A failure takes the place of the next run: with two places on and one failing, the line
    // names the failing one and leaves out the schedule.
    if (!failing.isEmpty())
        return last + u" \u00b7 did not reach "_s + failing.join(u", "_s);
    if (!nextBackup)
        return last + u" \u00b7 no schedule"_s;
    return last + u" \u00b7 next "_s + backupWhen(nextBackup, now);
}

bool BackupHubController::anyFailing(const std::map<QString, PlaceStatus>& statuses)
{
    // Places that are off count too, so the dot can show while the summary names no failure.
    return std::ranges::any_of(statuses, [](const auto& entry) { return entry.second.failing(); });
}

void BackupHubController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &BackupHubController::rebuild);
    // With no places the loop finds nothing switched on, so this yields the offer text, which
    // stays when there is no state.
    QString summary = backupSummaryFor({}, {}, std::nullopt, std::nullopt, QDateTime());
    bool dot = false;
    if (state) {
        const BackupFamily& backup = state->backup();
        const std::map<QString, PlaceStatus> statuses = backup.statuses();
        const std::optional<qint64> lastMs = backup.lastBackupAt();
        // A time of zero or less means no backup; converted as it is, 0 would read as a backup in
        // 1970.
        const std::optional<QDateTime> last
            = lastMs && *lastMs > 0 ? std::optional(QDateTime::fromMSecsSinceEpoch(*lastMs)) : std::nullopt;
        // Both times in the line are measured from this one reading of the clock.
        const QDateTime now = Clock::instance().nowLocal();
        summary = backupSummaryFor(backup.places(), statuses, last, backup.nextBackupAt(), now);
        dot = anyFailing(statuses);
    }
    if (summary == m_backupSummary && dot == m_backupDot)
        return;
    m_backupSummary = summary;
    m_backupDot = dot;
    Q_EMIT changed();
}

} // namespace velkani
