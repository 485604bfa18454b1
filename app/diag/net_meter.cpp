/*
 * Counts the bytes and frames the app sends and receives, and reports them in two ways. Each
 * counted frame or reconnect feeds totals that last as long as the meter, and hourly counters that
 * a timer writes to the log and then zeroes. The timer is started by traffic, not by the clock, so
 * an idle app logs no summaries. The text lines are built from the lasting totals alone and change
 * nothing.
 */
#include "app/diag/net_meter.h"

#include "app/diag/event_log.h"
#include "app/util/clock.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kSummaryPeriod = 3600s;
constexpr qint64 kMegabyte = 1048576;
constexpr size_t kTopKinds = 3;

// Rounds to the nearest KB, halves upward: 1536 bytes give 2, and 500 give 0.
qint64 roundedKb(qint64 bytes)
{
    return std::llround(double(bytes) / 1024.0);
}

} // namespace

NetMeter::NetMeter(EventLog& log) : m_log(log), m_started(Clock::instance().sinceEpoch())
{
}

NetMeter::~NetMeter() = default;

NetMeter& NetMeter::instance()
{
    // Lives as long as the process, like the log it writes to.
    static NetMeter* meter = new NetMeter(EventLog::instance());
    return *meter;
}

// Order matters here: "message:ack" must be tested before the "message" prefix, which would
// otherwise claim it.
QString NetMeter::kindOf(QStringView event)
{
    if (event == u"heartbeat")
        return u"heartbeat"_s;
    if (event == u"phx_join" || event == u"phx_reply")
        return u"join"_s;
    if (event.startsWith(u"presence"))
        return u"presence"_s;
    if (event == u"typing")
        return u"typing"_s;
    if (event == u"receipt" || event == u"message:ack")
        return u"receipt"_s;
    if (event.startsWith(u"message") || event.startsWith(u"sealed:"))
        return u"message"_s;
    return u"other"_s;
}

// The unit is chosen before rounding, so one byte under a megabyte shows as "1024 KB", while
// 1572864 bytes show as "1.5 MB".
QString NetMeter::size(qint64 bytes)
{
    if (bytes < kMegabyte)
        return QString::number(roundedKb(bytes)) + u" KB"_s;
    return QString::number(double(bytes) / double(kMegabyte), 'f', 1) + u" MB"_s;
}

// Shared by both directions, so a kind's bytes are sent and received together. New kinds go at the
// end, which keeps the list in first-seen order.
void NetMeter::count(const QString& kind, qint64 size)
{
    auto it = std::find_if(
        m_bytesByKind.begin(), m_bytesByKind.end(), [&](const auto& entry) { return entry.first == kind; });
    if (it == m_bytesByKind.end())
        m_bytesByKind.emplace_back(kind, size);
    else
        it->second += size;
    ++m_hourFrames;
    arm();
}

void NetMeter::out(QStringView event, qint64 size)
{
    m_sentBytes += size;
    m_hourSent += size;
    ++m_framesOut;
    const QString kind = kindOf(event);
    if (kind == u"heartbeat")
        ++m_heartbeats;
    count(kind, size);
}

void NetMeter::into(QStringView event, qint64 size)
{
    m_receivedBytes += size;
    m_hourReceived += size;
    ++m_framesIn;
    // A heartbeat received is the relay's answer, not one of ours.
    count(kindOf(event), size);
}

void NetMeter::reconnect()
{
    ++m_reconnects;
    ++m_hourReconnects;
    // Arming here too lets an hour with reconnects but no frames still get its summary.
    arm();
}

// Starts the hour at the first event after a summary; later events find the flag set and join the
// running hour.
void NetMeter::arm()
{
    if (m_hourArmed)
        return;
    m_hourArmed = true;
    // Replacing the handle of an already fired timer is how it is dropped:
    // a timer is never destroyed from inside its own call.
    m_hourTimer = Clock::instance().schedule(kSummaryPeriod, [this] { summarise(); });
}

void NetMeter::summarise()
{
    // Clearing the flag lets the next event arm a new hour. The fired handle stays in place until
    // then.
    m_hourArmed = false;
    m_log.log(u"net", u"hour",
        Json { { "out_kb", roundedKb(m_hourSent) }, { "in_kb", roundedKb(m_hourReceived) }, { "frames", m_hourFrames },
            { "reconnects", m_hourReconnects } });
    // The per-kind bytes are not reset, since they belong to the totals since the start.
    m_hourSent = m_hourReceived = m_hourFrames = m_hourReconnects = 0;
}

QStringList NetMeter::lines() const
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(Clock::instance().sinceEpoch() - m_started);
    QStringList lines {
        QStringLiteral("Since the app started (%1 min): sent %2, received %3.")
            .arg(minutes.count())
            .arg(size(m_sentBytes), size(m_receivedBytes)),
        QStringLiteral("Messages on the wire: %1").arg(m_framesOut + m_framesIn),
        QStringLiteral("Reconnects: %1").arg(m_reconnects),
        QStringLiteral("Heartbeats: %1").arg(m_heartbeats),
    };
    if (!m_bytesByKind.empty()) {
        // Sorts a copy, leaving the stored order alone. The stable sort keeps kinds with equal
        // bytes in first-seen order.
        auto ranked = m_bytesByKind;
        std::stable_sort(
            ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList top;
        for (size_t i = 0; i < ranked.size() && i < kTopKinds; ++i)
            top.append(ranked[i].first + u' ' + size(ranked[i].second));
        lines.append(u"Most data: "_s + top.join(u", "));
    }
    return lines;
}

} // namespace velkani
