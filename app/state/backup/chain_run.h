#pragma once

// What one backup run shares among its places when it sends chain members:
// the collected document and its files, the backup key, the run's start, the
// one chain id of any base made in the run with its archive (written on first
// need, the same file for every place), the archives written so far (the run
// deletes them at its end) and the progress callback.

#include "app/backup/backup_destination.h"
#include "app/state/backup/backup_collect.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

struct ChainRun {
    CollectedBackup collected;
    QString key;
    qint64 startMs = 0;
    // The time its members are named by at every place, once one is named.
    std::optional<qint64> memberAtMs;
    QString chainId;
    // The base archive once written (BackupFamily::_baseArchive).
    std::optional<QString> basePath;
    bool baseTried = false;
    QStringList temporaryFiles;
    BackupProgress progress;

    void keepTemporary(const QString& path)
    {
        if (!temporaryFiles.contains(path))
            temporaryFiles.append(path);
    }
};

} // namespace velkani
