#include "app/diag/event_log.h"

#include "app/diag/build_identity.h"
#include "app/diag/event_log_files.h"
#include "app/diag/wake_health.h"
#include "app/util/clock.h"

#include <QDateTime>
#include <QHash>
#include <QStandardPaths>

#include <list>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using namespace std::chrono_literals;

constexpr size_t kRingSize = 3000;
// Lines waiting for a session file that may never open are bounded like the
// ring; with the file open, this many pending lines are flushed at once.
constexpr size_t kMaxPendingLines = 3000;
constexpr size_t kMaxErrorKeys = 400;
constexpr std::chrono::microseconds kRepeatWindow = 30s;
constexpr std::chrono::milliseconds kFlushDelay = 2s;
constexpr int kMaxDepth = 3;
constexpr size_t kMaxEntries = 40;

const QString kRule = QString(40, u'-');
const QString kNote = QStringLiteral("note: on-device only · no message content · no PII");

std::string dumpCompact(const Json& value)
{
    // Text from outside may hold broken UTF-8; the log must not throw on it.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string scrubbed(const std::string& text)
{
    if (!EventLog::mayNeedScrubbing(text))
        return text;
    return EventLog::scrub(QString::fromStdString(text)).toStdString();
}

Json clean(const Json& value, int depth)
{
    switch (value.type()) {
    case Json::value_t::string:
        return scrubbed(value.get_ref<const std::string&>());
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value;
    default:
        break;
    }
    if (depth > kMaxDepth)
        return "…";
    if (value.is_object()) {
        Json out = Json::object();
        size_t n = 0;
        for (auto it = value.begin(); it != value.end() && n < kMaxEntries; ++it, ++n)
            out[it.key()] = clean(it.value(), depth + 1);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (size_t i = 0; i < value.size() && i < kMaxEntries; ++i)
            out.push_back(clean(value[i], depth + 1));
        return out;
    }
    return scrubbed(dumpCompact(value));
}

QString formatLine(std::chrono::microseconds t, QStringView cat, QStringView action, const std::string* dataText)
{
    QString line = EventLog::isoLocal(t) + u"  ["_s + cat.toString() + u"] "_s + action.toString();
    if (dataText)
        line += u"  "_s + QString::fromStdString(*dataText);
    return line;
}

QString sessionIdFor(const QDateTime& local)
{
    return QString::number(local.date().year()) + local.toString(QStringLiteral("MMdd_HHmmss"));
}

} // namespace

struct EventLog::State {
    struct ErrorMemo {
        std::chrono::microseconds written;
        qint64 repeats = 0;
    };

    QString sessionFile; // set once its header is on disk
    std::deque<QString> pending;
    // Error keys in first-insertion order, with the time each was last written.
    std::list<QString> errorOrder;
    QHash<QString, std::pair<ErrorMemo, std::list<QString>::iterator>> errors;
    std::optional<QString> previousTail;
    std::optional<WakeStatus> wake;
    QString device = platform::kOsWord.toString();
};

QString DiagEvent::line() const
{
    if (!data)
        return formatLine(t, cat, action, nullptr);
    const std::string text = dumpCompact(*data);
    return formatLine(t, cat, action, &text);
}

Json DiagEvent::toJson() const
{
    Json json { { "t", EventLog::isoLocal(t) }, { "cat", cat }, { "action", action } };
    if (data)
        json["data"] = *data;
    return json;
}

EventLog::EventLog(QString appSupportDir, QObject* parent)
    : ChangeNotifier(parent), m_appSupportDir(std::move(appSupportDir)), m_state(std::make_unique<State>())
{
}

EventLog::~EventLog()
{
    m_files.drain();
}

EventLog& EventLog::instance()
{
    // Never destroyed: every part of the process may log until its very end,
    // and lines still pending then are lost by design.
    static EventLog* log = new EventLog(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return *log;
}

QString EventLog::diagnosticsDir() const
{
    return m_appSupportDir + u"/velkani/diagnostics"_s;
}

void EventLog::log(QStringView cat, QStringView action, Json data)
{
    if (m_suspended)
        return;
    try {
        const bool isError = cat == u"error";
        if (isError)
            ++m_errorCount;

        std::optional<Json> cleaned;
        std::string dataText;
        if (!data.is_null()) {
            cleaned = clean(data, 0);
            dataText = dumpCompact(*cleaned);
        }
        const QString scrubbedAction = scrub(action);
        const auto now = Clock::instance().sinceEpoch();

        qint64 repeats = 0;
        if (isError) {
            const QString key = cat.toString() + u'|' + scrubbedAction + u'|' + QString::fromStdString(dataText);
            auto found = m_state->errors.find(key);
            if (found != m_state->errors.end()) {
                auto& memo = found->first;
                if (now - memo.written < kRepeatWindow) {
                    ++memo.repeats;
                    return;
                }
                memo.written = now;
                repeats = std::exchange(memo.repeats, 0);
            } else {
                m_state->errorOrder.push_back(key);
                m_state->errors.insert(key, { State::ErrorMemo { now }, std::prev(m_state->errorOrder.end()) });
            }
        }
        // A key dropped here loses its swallowed repeats with it, which keeps
        // the memo's memory bounded.
        if (m_state->errors.size() > qsizetype(kMaxErrorKeys)) {
            m_state->errors.remove(m_state->errorOrder.front());
            m_state->errorOrder.pop_front();
        }
        if (repeats > 0) {
            Json withCount = cleaned && cleaned->is_object() ? *cleaned : Json::object();
            withCount["repeated"] = repeats;
            cleaned = std::move(withCount);
            dataText = dumpCompact(*cleaned);
        }

        DiagEvent event { now, cat.toString(), scrubbedAction, std::move(cleaned) };
        QString line = formatLine(now, event.cat, event.action, event.data ? &dataText : nullptr);
        m_events.push_back(std::move(event));
        if (m_events.size() > kRingSize)
            m_events.pop_front();

        m_state->pending.push_back(std::move(line));
        if (m_state->sessionFile.isEmpty()) {
            if (m_state->pending.size() > kMaxPendingLines)
                m_state->pending.pop_front();
        } else if (m_state->pending.size() >= kMaxPendingLines) {
            // A steady stream less than 2 s apart would keep the flush
            // waiting forever; a full batch goes out at once.
            flush();
        }
        scheduleFlush();
        notifyListeners();
    } catch (...) {
        // Logging must never break the caller; an event that cannot be formed is dropped.
    }
}

void EventLog::logError(QStringView action, const std::exception& error, Json extra)
{
    Json data { { "err", errText(error) } };
    if (extra.is_object())
        data.update(extra);
    log(u"error", action, std::move(data));
}

void EventLog::logError(QStringView action, QStringView errorText, Json extra)
{
    Json data { { "err", errorMessage(errorText) } };
    if (extra.is_object())
        data.update(extra);
    log(u"error", action, std::move(data));
}

void EventLog::scheduleFlush()
{
    // Each event moves the flush to 2 s after it. One timer serves a whole
    // burst: when it fires early it waits again for the rest.
    m_flushDue = Clock::instance().sinceEpoch() + kFlushDelay;
    if (!m_flushArmed)
        armFlush(kFlushDelay);
}

void EventLog::armFlush(std::chrono::milliseconds delay)
{
    m_flushArmed = true;
    // The handle may belong to the call running right now, which must not be
    // destroyed from inside itself: it is parked until the next arming.
    m_firedFlushTimer = std::move(m_flushTimer);
    m_flushTimer = Clock::instance().schedule(delay, [this] { onFlushTimer(); });
}

void EventLog::onFlushTimer()
{
    m_flushArmed = false;
    // Timers count whole milliseconds: less than one still to wait is due.
    const auto wait = std::chrono::floor<std::chrono::milliseconds>(m_flushDue - Clock::instance().sinceEpoch());
    if (wait.count() > 0) {
        armFlush(wait);
        return;
    }
    flush();
}

void EventLog::flush()
{
    if (m_state->sessionFile.isEmpty() || m_state->pending.empty())
        return;
    QString text;
    for (const QString& line : m_state->pending)
        text += line + u'\n';
    m_state->pending.clear();
    m_files.post([file = m_state->sessionFile, bytes = text.toUtf8()] { event_log_files::append(file, bytes); });
}

QCoro::Task<> EventLog::init()
{
    if (m_opened)
        co_return;
    m_opened = true;
    m_sessionId = sessionIdFor(Clock::instance().nowLocal());
    m_state->device = deviceLine();

    const QByteArray header = (u"Velkani diagnostics · session "_s + m_sessionId + u" · "_s
        + kVelkaniVersionText.toString() + u'\n' + kNote + u'\n' + kRule + u'\n')
                                  .toUtf8();
    // Jobs are named locals: GCC 12 destroys a lambda temporary passed to a
    // coroutine inside a co_await expression twice.
    auto open = [support = m_appSupportDir, dir = diagnosticsDir(), id = m_sessionId, header] {
        return event_log_files::openSession(support, dir, id, header);
    };
    try {
        auto opened = co_await m_files.run(std::move(open));
        m_state->sessionFile = opened.file;
        m_state->previousTail = std::move(opened.tail);
    } catch (...) {
        // The log goes on in memory.
    }

    recordSessionStart();
    if (auto wake = co_await WakeHealth::status())
        recordWakeHealth(*wake);
}

// Kept out of the coroutine: GCC 12 mishandles braced temporaries in
// coroutine bodies.
void EventLog::recordSessionStart()
{
    log(u"lifecycle", u"session_start",
        Json { { "id", m_sessionId }, { "build", kVelkaniBuildNumber }, { "env", kVelkaniEnv.toString() },
            { "rail", kVelkaniRail.toString() }, { "device", m_state->device } });
}

void EventLog::recordWakeHealth(const WakeStatus& status)
{
    m_state->wake = status;
    log(u"lifecycle", u"wake_health", status.toLog());
}

QCoro::Task<> EventLog::clear()
{
    m_events.clear();
    m_state->pending.clear();
    notifyListeners();
    if (m_state->sessionFile.isEmpty())
        co_return;
    const QByteArray header
        = (u"Velkani diagnostics · session "_s + m_sessionId + u" (cleared)\n"_s + kRule + u'\n').toUtf8();
    // Queued behind any flush already issued, so no line from before the
    // clear can land after the new header.
    auto rewrite = [file = m_state->sessionFile, header] { event_log_files::replace(file, header); };
    co_await m_files.run(std::move(rewrite));
}

QString EventLog::exportText() const
{
    QStringList lines {
        QStringLiteral("Velkani diagnostics export"),
        u"generated: "_s + isoLocal(Clock::instance().sinceEpoch()),
        u"build:     "_s + buildLabelFullFor(kVelkaniBuildLabel),
        QStringLiteral("env:       %1 · rail: %2").arg(kVelkaniEnv, kVelkaniRail),
        QStringLiteral("commit:    %1 · built: %2 · %3: %4")
            .arg(buildCommitId(), buildTime(), toolkitName(), toolkitVersion()),
        QStringLiteral("side-car: none (real build, from a real door)"),
        m_state->wake ? m_state->wake->summary() : QStringLiteral("wake:      n/a (not Android)"),
        u"device:    "_s + m_state->device,
        QStringLiteral("errors:    %1 this session").arg(m_errorCount),
        u"session:   "_s + m_sessionId,
        QStringLiteral("events:    %1  (this session · newest first)").arg(m_events.size()),
        kNote,
        kRule,
    };
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
        lines.append(it->line());
    if (m_state->previousTail) {
        lines.append(kRule);
        lines.append(QStringLiteral("previous session · last lines before it ended (newest first)"));
        lines.append(kRule);
        lines.append(*m_state->previousTail);
    }
    return lines.join(u'\n');
}

QCoro::Task<std::optional<QString>> EventLog::saveToFile()
{
    const QString file = diagnosticsDir() + u"/export_"_s + m_sessionId + u".txt"_s;
    bool written = false;
    auto write = [file, bytes = exportText().toUtf8()] { return event_log_files::writeAtomically(file, bytes); };
    try {
        written = co_await m_files.run(std::move(write));
    } catch (...) {
        written = false;
    }
    co_return written ? std::optional<QString>(file) : std::nullopt;
}

QCoro::Task<> EventLog::settled()
{
    auto nothing = [] {};
    co_await m_files.run(nothing);
}

} // namespace velkani
