/*
 * Builds a call log entry from a database row, putting defaults in place of absent values.
 */
#include "app/models/call_log_entry.h"

#include "app/models/json_read.h"

namespace velkani {

CallLogEntry CallLogEntry::fromRow(const Json& row)
{
    using namespace jsonread;
    CallLogEntry e;
    e.id = number(member(row, "id"));
    e.peer = text(member(row, "peer")).value_or(QString());
    // Only the number 1 means true; an absent number compares unequal and gives false.
    e.video = number(member(row, "video")) == 1;
    e.incoming = number(member(row, "incoming")) == 1;
    e.reason = text(member(row, "reason")).value_or(QStringLiteral("hangup"));
    e.connected = number(member(row, "connected")) == 1;
    e.ts = number(member(row, "ts")).value_or(0);
    e.duration = number(member(row, "duration")).value_or(0);
    return e;
}

} // namespace velkani
