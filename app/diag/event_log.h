#pragma once

// The process-wide diagnostics log and the only logging channel of the app.
// Every event is a category, a snake_case action and a small data map; the
// log scrubs personal data from all of it, keeps the newest 3,000 events in
// memory and appends each as one line to a per-session file.
//
// Never pass message content, key material or a recovery phrase to it.

#include "app/util/change_notifier.h"
#include "app/util/json.h"
#include "app/util/worker.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ScheduledCall;

// One recorded event (immutable).
struct DiagEvent {
    std::chrono::microseconds t; // since the Unix epoch; shown in local time
    QString cat;
    QString action;             // scrubbed
    std::optional<Json> data;   // cleaned; absent when the caller gave none

    // "<local ISO time>  [cat] action  {json}"
    QString line() const;
    Json toJson() const;
};

class EventLog : public ChangeNotifier {
    Q_OBJECT
public:
    // `appSupportDir` is the application-support folder; the log keeps its
    // files in "<appSupportDir>/velkani/diagnostics".
    explicit EventLog(QString appSupportDir, QObject* parent = nullptr);
    ~EventLog() override;

    // The process log, over QStandardPaths::AppDataLocation, made at first use.
    static EventLog& instance();

    // Records an event. A null `data` means no data. Never throws.
    void log(QStringView cat, QStringView action, Json data = nullptr);
    // Records category "error" with {"err": errText(error)} followed by `extra`.
    void logError(QStringView action, const std::exception& error, Json extra = nullptr);
    void logError(QStringView action, QStringView errorText, Json extra = nullptr);

    // Opens this session's file (once per process). Before it, lines wait in memory.
    QCoro::Task<> init();
    // Empties the ring and starts the session file over with a "(cleared)" header.
    QCoro::Task<> clear();
    // The plain-text export for support.
    QString exportText() const;
    // Writes the export next to the session files; its full path, or none on failure.
    QCoro::Task<std::optional<QString>> saveToFile();
    // Completes when every file operation issued so far has finished.
    QCoro::Task<> settled();

    std::deque<DiagEvent> events() const { return m_events; }
    qint64 errorCount() const { return m_errorCount; }
    QString sessionId() const { return m_sessionId; }
    // While suspended nothing at all is recorded.
    void setSuspended(bool suspended) { m_suspended = suspended; }
    bool suspended() const { return m_suspended; }
    QString diagnosticsDir() const;

    // Helpers for log data.
    static QString scrub(QStringView text);
    static QString shortId(QStringView id);
    static QString path(QStringView uri);
    static QString errText(const std::exception& error);
    static QString errText(QStringView typeName, QStringView message);
    // Local ISO 8601 text without zone: milliseconds, microseconds when not zero.
    static QString isoLocal(std::chrono::microseconds t);

private:
    struct State;
    void scheduleFlush();
    void flush();

    QString m_appSupportDir;
    QString m_sessionId = QStringLiteral("pending");
    bool m_opened = false;
    bool m_suspended = false;
    qint64 m_errorCount = 0;
    std::deque<DiagEvent> m_events;
    std::unique_ptr<State> m_state; // file, pending lines, error memo, tail
    std::unique_ptr<ScheduledCall> m_flushTimer;
    SerialQueue m_files;           // every file operation, in call order
};

} // namespace velkani
