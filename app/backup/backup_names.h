#pragma once

// The names under which places keep whole backup archives:
// "velkani-backup-" + the UTC time as yyyyMMddHHmmss (+ "-" + an 8-hex chain
// id) + ".velkani"; a 12-digit time without seconds is accepted when read.
// Destinations delete only files whose names pass isOurs.

#include "app/backup/backup_destination.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace velkani {

class BackupNames {
public:
    BackupNames() = delete;

    // `time` is converted to UTC first.
    static QString make(const QDateTime& time, const std::optional<QString>& chain = std::nullopt);
    // The UTC time in a name that passes isOurs, else none.
    static std::optional<QDateTime> timeOf(const QString& name);
    static bool isOurs(const QString& name);
    // Newest first by RemoteBackup::time; equal times by name, descending.
    static std::vector<RemoteBackup> newestFirst(std::vector<RemoteBackup> items);
    // The local date and time of `ms` as exported files are named: the ISO
    // form cut to the minute without ":" and "T" ("2026-01-051430").
    static QString localMinute(qint64 ms);
};

} // namespace velkani
