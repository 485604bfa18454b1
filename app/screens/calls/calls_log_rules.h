#pragma once

// How the Calls tab reads one call log entry: its bucket, its outcome label
// and kind, its length or outcome, when it was, and the name shown for a
// peer without a chat. Pure functions over the entry and the local time.

#include "app/models/call_log_entry.h"

#include <QDateTime>
#include <QString>

namespace velkani {

// The log view's filter chips, in chip order.
enum class CallBucket { all, incoming, outgoing, missed, cancelled };

// The colour family of an entry's outcome.
enum class CallTone { danger, brand, violet };

struct CallVisual {
    // The kit icon's name.
    QString icon;
    CallTone tone;
    // English, before translation.
    QString label;
};

class CallsLogRules {
public:
    CallsLogRules() = delete;

    // Missed, else incoming, else connected (outgoing), else cancelled.
    static CallBucket bucketOf(const CallLogEntry& entry);
    static CallVisual visualOf(const CallLogEntry& entry);
    // "Group video", "Group voice", "Video" or "Voice".
    static QString kindOf(const CallLogEntry& entry);
    // A connected call's length ("59s", "1m 0s"), else the outcome label.
    static QString durOrOutcome(const CallLogEntry& entry);
    // "HH:MM" today, "Yesterday HH:MM" on the calendar day before, else
    // "D/M/YYYY HH:MM"; all in the local time of `now`.
    static QString whenText(qint64 tsMs, const QDateTime& now);
    // The name of a peer without a chat: "Group call" for a group, else
    // "velkani:" and the peer id cut to 6 characters.
    static QString fallbackName(const QString& peer);
    // The call log file's outcome column: "declined", "missed", "connected"
    // or "cancelled".
    static QString exportOutcome(const CallLogEntry& entry);
};

} // namespace velkani
