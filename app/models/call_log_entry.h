#pragma once

// CallLogEntry: one row of the call log.

#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

struct CallLogEntry {
    // Row id; none before the entry is stored.
    std::optional<qint64> id;
    // The other party's contact id ("g:" + group id for a group call).
    QString peer;
    bool video = false;
    bool incoming = false;
    // How the call ended.
    QString reason = QStringLiteral("hangup");
    bool connected = false;
    // Start time, ms since the epoch.
    qint64 ts = 0;
    // Connected time in seconds.
    qint64 duration = 0;

    // `row` maps column names to values, JSON null for SQL NULL. Never throws.
    static CallLogEntry fromRow(const Json& row);

    // Another device of this account took the call.
    bool answeredElsewhere() const { return reason == u"answeredElsewhere"; }
    // Incoming, never connected, and not taken elsewhere.
    bool missed() const { return incoming && !connected && !answeredElsewhere(); }

    bool operator==(const CallLogEntry&) const = default;
};

} // namespace velkani
