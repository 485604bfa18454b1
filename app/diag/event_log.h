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
#include <string_view>

namespace velkani {

class ScheduledCall;
struct WakeStatus;

// One recorded event (immutable).
struct DiagEvent {
    std::chrono::microseconds t; // since the Unix epoch; shown in local time
    QString cat;
    QString action; // scrubbed
    std::optional<Json> data; // cleaned; absent when the caller gave none

    // "<local ISO time>  [cat] action  {json}"
    QString line() const;
    // {"t": local ISO time, "cat", "action", "data" only when present}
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

    // Records an event. `data` is a map; null means no data. Never throws.
    // Strings anywhere in the data are scrubbed, maps and lists are clipped
    // to 40 entries and anything nested deeper than three levels becomes "…".
    // The same error (category "error", same action and data) within 30 s of
    // its last written line is only counted; its next line carries
    // "repeated": the number swallowed.
    void log(QStringView cat, QStringView action, Json data = nullptr);
    // Records category "error" with {"err": errText(error)} followed by the
    // entries of the map `extra` (an entry named "err" replaces it).
    void logError(QStringView action, const std::exception& error, Json extra = nullptr);
    // The same for an error known only by its text: "err" is the text made
    // one line, scrubbed and cut to 160 characters, without a type name.
    void logError(QStringView action, QStringView errorText, Json extra = nullptr);

    // Opens this session's file (once per process): the diagnostics folder,
    // the previous session's tail, the header, pruning to 20 session files.
    // Before it, lines wait in memory (at most 3,000). Never throws.
    QCoro::Task<> init();
    // Empties the ring and starts the session file over with a "(cleared)"
    // header. The error count, the error memo and the previous tail stay.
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
    // Removes web-address queries and user-info, home-folder user names,
    // e-mail addresses, long tokens and phone-like numbers; clips to 400.
    static QString scrub(QStringView text);
    // False when no scrub rule can change the UTF-8 text: a quick test
    // before converting it for `scrub`.
    static bool mayNeedScrubbing(std::string_view utf8);
    // "—" for an empty id, else at most its first six characters.
    static QString shortId(QStringView id);
    // The path of a request URI with long or id-like segments cut to six
    // characters and "…"; empty when it has no segments.
    static QString path(QStringView uri);
    // "<TypeName>: <message>", one line, scrubbed, message cut to 160.
    static QString errText(const std::exception& error);
    static QString errText(QStringView typeName, QStringView message);
    // The readable, unqualified name of the error's dynamic type: "NetError",
    // "runtime_error", "type_error". The one demangler of the app.
    static QString errorType(const std::exception& error);
    // errText for an exception type of the app's own (namespace velkani),
    // whose texts are fixed and carry no user data; the type name alone for
    // any other, whose text may quote anything (a library's parse error
    // quotes its input).
    static QString ownErrText(const std::exception& error);
    // Local ISO 8601 text without zone: milliseconds, microseconds when not zero.
    static QString isoLocal(std::chrono::microseconds t);
    // "linux <os version> · <n> cores · lang <xx> · UTC+hh:mm"
    static QString deviceLine();

private:
    struct State;
    // An error message made one line, scrubbed and cut to 160 characters.
    static QString errorMessage(QStringView message);
    void scheduleFlush();
    void armFlush(std::chrono::milliseconds delay);
    void onFlushTimer();
    void flush();
    void recordSessionStart();
    void recordWakeHealth(const WakeStatus& status);

    QString m_appSupportDir;
    QString m_sessionId = QStringLiteral("pending");
    bool m_opened = false;
    bool m_suspended = false;
    qint64 m_errorCount = 0;
    std::deque<DiagEvent> m_events;
    std::unique_ptr<State> m_state; // file, pending lines, error memo, tail
    std::unique_ptr<ScheduledCall> m_flushTimer;
    std::unique_ptr<ScheduledCall> m_firedFlushTimer;
    bool m_flushArmed = false;
    std::chrono::microseconds m_flushDue { 0 };
    SerialQueue m_files; // every file operation, in call order
};

} // namespace velkani
