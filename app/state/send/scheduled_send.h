#pragma once

// One text waiting in the state's list to be sent at its due time while the
// app is open.

#include <QString>

#include <optional>

namespace velkani {

struct ScheduledSend {
    // "sch", a counter, "_" and the creation time in ms.
    QString id;
    // The conversation's contact id.
    QString cid;
    QString text;
    // Due time, ms since the epoch.
    qint64 at = 0;
    // A reply's snippet and the quoted message's reference.
    std::optional<QString> reply;
    std::optional<QString> rw;
};

} // namespace velkani
