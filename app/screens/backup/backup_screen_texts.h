#pragma once

// The sentences of the Back-up & Restore screen and of one place's screen,
// read from the plan, the places and their last outcomes: the status card's
// second line, the schedule's notes, a place row's subtitle and the notice
// after "Back up now". Each comes back translated.

#include "app/backup/backup_place.h"
#include "app/backup/backup_plan.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velkani {

// The status card's second line.
QString backupNextLine(const std::vector<BackupPlace>& places, const BackupPlan& plan, std::optional<QDateTime> next);
// The note under "Back up automatically".
QString backupFrequencyNote(const BackupPlan& plan);
QString backupMediaNote(bool media);
// The note under "Keep in each place"; Velkani Cloud keeps only the newest.
QString backupKeepNote(const std::vector<BackupPlace>& places);
// "The newest backup" or "The newest <n> backups".
QString backupKeepLabel(int keep);

struct PlaceLine {
    QString text;
    bool failing = false;
};
// A place row's subtitle on the Back-up & Restore screen.
PlaceLine placeRowLine(const BackupPlace& place, const std::optional<PlaceStatus>& status);
// The "Back up here" switch's subtitle on the place's own screen.
PlaceLine placeScreenLine(const std::optional<PlaceStatus>& status);

struct BackupNotice {
    QString text;
    QString kind; // "success", "error" or "info"
};
// After "Back up now": `served` is whether any place took the backup,
// `failing` the titles of the places on whose last try failed, in list order.
BackupNotice backupNowNotice(bool served, const QStringList& failing);

} // namespace velkani
