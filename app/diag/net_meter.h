#pragma once

// Counts the relay channel's traffic for the diagnostics screen and writes
// one "net"/"hour" summary to the event log for every hour with traffic.

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace velkani {

class EventLog;
class ScheduledCall;

class NetMeter {
public:
    explicit NetMeter(EventLog& log);
    ~NetMeter();

    // The process meter over EventLog::instance(), made at first use.
    static NetMeter& instance();

    // One frame sent / received: its event name and its JSON text length.
    void out(QStringView event, qint64 size);
    void into(QStringView event, qint64 size);
    void reconnect();

    // The summary lines of the diagnostics screen.
    QStringList lines() const;

    // Whole KB below 1,048,576 bytes, else MB with one decimal.
    static QString size(qint64 bytes);
    // The kind a frame is counted under, by its event name.
    static QString kindOf(QStringView event);

private:
    void count(const QString& kind, qint64 size);
    void arm();
    void summarise();

    EventLog& m_log;
    std::chrono::microseconds m_started;
    qint64 m_sentBytes = 0;
    qint64 m_receivedBytes = 0;
    qint64 m_framesOut = 0;
    qint64 m_framesIn = 0;
    qint64 m_reconnects = 0;
    qint64 m_heartbeats = 0;
    std::vector<std::pair<QString, qint64>> m_bytesByKind; // in order of first count
    qint64 m_hourSent = 0;
    qint64 m_hourReceived = 0;
    qint64 m_hourFrames = 0;
    qint64 m_hourReconnects = 0;
    bool m_hourArmed = false;
    std::unique_ptr<ScheduledCall> m_hourTimer;
};

} // namespace velkani
