#pragma once

// The Back-Up & Storage hub's backup row: the one-line summary of the
// backups and its attention dot.

#include "app/backup/backup_place.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>
#include <vector>

namespace velkani {

class BackupHubController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString backupSummary READ backupSummary NOTIFY changed)
    Q_PROPERTY(bool backupDot READ backupDot NOTIFY changed)
public:
    explicit BackupHubController(QObject* parent = nullptr);

    const QString& backupSummary() const { return m_backupSummary; }
    bool backupDot() const { return m_backupDot; }

    // The summary over the places and their last outcomes: the offer while
    // no place is on, else the last backup, then the places that are on and
    // failing or the next planned run, measured from `now`.
    static QString backupSummaryFor(const std::vector<BackupPlace>& places,
        const std::map<QString, PlaceStatus>& statuses, const std::optional<QDateTime>& lastBackup,
        const std::optional<QDateTime>& nextBackup, const QDateTime& now);
    // Whether any place's last outcome failed, switched on or not.
    static bool anyFailing(const std::map<QString, PlaceStatus>& statuses);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    QString m_backupSummary;
    bool m_backupDot = false;
};

} // namespace velkani
