#pragma once

// The Calls tab's exports: the whole call log, or the recordings the
// Records view lists, as a CSV file in the file store's "tmp" folder,
// handed with the recordings' plain copies to the share panel. Every file
// made for an export is removed once the panel returns, also after a
// failure. A recording kept in Velkani only is never copied or shared.

#include "app/models/call_log_entry.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class QQuickItem;

namespace velkani {

class AppState;

// One line of the records file as the export has gathered it.
struct RecordExportLine {
    // The shared copy's file name; empty when none was made.
    QString file;
    QString handle;
    Json entry;
    QString summary;
};

class CallsExport {
public:
    CallsExport() = delete;

    static inline const QString kLogHeader = QStringLiteral("ended_at,handle,direction,outcome,video,duration_seconds");
    static inline const QString kRecordsHeader = QStringLiteral("file,handle,recorded_at,duration_seconds,summary");

    // Wrapped in double quotes, each one inside doubled.
    static QString quoted(const QString& field);
    // "YYYY-MM-DDTHH:MM:SS.mmm" in local time, no zone.
    static QString localIso(qint64 ms);
    // The header and one line per entry, each ended by a line feed.
    static QString callLogCsv(
        const std::vector<CallLogEntry>& log, const std::function<QString(const CallLogEntry&)>& nameOf);
    static QString callRecordsCsv(const std::vector<RecordExportLine>& lines);

    // The whole log; nothing without a "tmp" folder.
    static QCoro::Task<> exportCallLog(QQuickItem* context, AppState* state);
    // The recordings that `search` keeps; a notice when there are none.
    static QCoro::Task<> exportCallRecords(QQuickItem* context, AppState* state, QString search);
};

} // namespace velkani
