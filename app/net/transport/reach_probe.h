#pragma once

// Active diagnosis of why the relay cannot be reached, and the relay's
// response times for the diagnostics screen. Both use one-off plain HTTP
// clients: no fallback addresses and no protocol header.

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class ConnectionFactory;

enum class ReachVerdict { relayOk, relayDown, likelyBlocked, offline };

// The outside endpoints the diagnosis asks, as origins without a trailing "/".
struct ProbeTargets {
    QString webOrigin; // answers "/robots.txt"
    QString connectivity; // answers "/generate_204"
    QString trace; // answers "/cdn-cgi/trace"

    static ProbeTargets deployed();
};

class ReachProbe {
public:
    // relayOk when the relay's health answers within 6 s; else relayDown when
    // the web site answers within 5 s; else likelyBlocked when a public
    // endpoint answers within 5 s; else offline.
    static QCoro::Task<ReachVerdict> diagnose(QString relayBase, ProbeTargets targets = ProbeTargets::deployed());
    // One GET with a status from 200 to 399 within `limit`.
    static QCoro::Task<bool> answers(QString url, std::chrono::milliseconds limit);
};

struct NetQualityReport {
    int cold = 0; // ms of the first request
    int warm = 0; // ms, median of the other three
    int spread = 0; // ms, largest minus smallest of those three
};

class NetQuality {
public:
    // Four GETs of the relay's health, each on its own connection made by
    // `connections` (null: plain connections through the system resolver);
    // none on any failure, time-out or status outside 200 to 399.
    static QCoro::Task<std::optional<NetQualityReport>> measure(
        QString relayBase, std::shared_ptr<ConnectionFactory> connections = nullptr);
};

} // namespace velkani
