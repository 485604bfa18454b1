#pragma once

// The storage sheet: what each part of the account's storage takes on disk,
// the database's health (its write-ahead log, folded first when it has
// grown too large, the journal mode and the reclaimable free pages), and
// the three maintenance actions with their notices. The figures are
// gathered once, when the sheet opens: the health first, then the
// breakdown, so the database figure already reflects the fold.

#include "app/util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class StorageSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False until both the health and the breakdown are in.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // {label, size} per part of the storage, in the breakdown's order.
    Q_PROPERTY(QVariantList parts READ parts NOTIFY changed)
    // False while the database is closed: the sheet has no health section.
    Q_PROPERTY(bool hasHealth READ hasHealth NOTIFY changed)
    Q_PROPERTY(QString healthLine READ healthLine NOTIFY changed)
    Q_PROPERTY(bool compactHint READ compactHint NOTIFY changed)
public:
    // Free bytes at or below this never make compacting worth it.
    static constexpr qint64 kCompactFloorBytes = 2'000'000;

    explicit StorageSheetController(QObject* parent = nullptr);

    bool ready() const { return m_ready; }
    QVariantList parts() const { return m_parts; }
    bool hasHealth() const { return !m_health.empty(); }
    QString healthLine() const { return healthLineOf(m_health); }
    bool compactHint() const;

    // Bytes in decimal units: "999 B", "1 KB", "1.0 MB", "1.23 GB".
    static QString formatBytes(qint64 bytes);
    // More than kCompactFloorBytes free, and more than a fifth of a
    // non-empty file.
    static bool compactWorthIt(qint64 freeBytes, qint64 databaseBytes);
    // "Write-ahead log: … · journal … · reclaimable …"; empty for an empty
    // health map.
    static QString healthLineOf(const Json& health);

    // The quick check, told as a notice; the sheet stays open.
    Q_INVOKABLE void check(QQuickItem* context);
    // Clears temporary files idle for an hour, told as a notice; the
    // figures are not gathered again.
    Q_INVOKABLE void clear(QQuickItem* context);
    // Compacts the database and tells the outcome through `messenger`, the
    // notice area taken before the sheet was closed.
    Q_INVOKABLE void compact(QQuickItem* messenger);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> gather();

    bool m_ready = false;
    QVariantList m_parts;
    Json m_health = Json::object();
};

} // namespace velkani
