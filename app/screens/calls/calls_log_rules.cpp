/*
 * Turns one call log entry into the labels, icon names and tones that show how the call went. The
 * functions keep no state, and those that judge the outcome test in the same order: missed first,
 * then direction, then whether the call connected, so a missed entry is caught before its
 * direction counts. The reason string only refines a label. Labels leave here in English,
 * untranslated.
 */
#include "app/screens/calls/calls_log_rules.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {

CallBucket CallsLogRules::bucketOf(const CallLogEntry& entry)
{
    if (entry.missed())
        return CallBucket::missed;
    if (entry.incoming)
        return CallBucket::incoming;
    return entry.connected ? CallBucket::outgoing : CallBucket::cancelled;
}

CallVisual CallsLogRules::visualOf(const CallLogEntry& entry)
{
    if (entry.missed())
        return { u"call_missed"_s, CallTone::danger, entry.reason == u"declined" ? u"Declined"_s : u"Missed"_s };
    if (entry.incoming)
        return { u"call_received"_s, CallTone::brand,
            entry.answeredElsewhere() ? u"Answered on another device"_s : u"Incoming"_s };
    if (entry.connected)
        return { u"call_made"_s, CallTone::brand, u"Outgoing"_s };
    // Only an outgoing call that did not connect gets this far. A reason that matches none of the
    // strings below, an empty one included, keeps "Cancelled".
    QString label = u"Cancelled"_s;
    if (entry.reason == u"declined")
        label = u"Declined"_s;
    else if (entry.reason == u"busy")
        label = u"Busy"_s;
    else if (entry.reason == u"noAnswer")
        label = u"No answer"_s;
    else if (entry.reason == u"failed")
        label = u"Didn't connect"_s;
    return { u"call_made"_s, CallTone::violet, label };
}

QString CallsLogRules::kindOf(const CallLogEntry& entry)
{
    if (entry.peer.startsWith(u"g:"))
        return entry.video ? u"Group video"_s : u"Group voice"_s;
    return entry.video ? u"Video"_s : u"Voice"_s;
}

QString CallsLogRules::durOrOutcome(const CallLogEntry& entry)
{
    if (!entry.connected)
        return visualOf(entry).label;
    // Whole seconds, without an hours part: 59 gives "59s", 125 gives "2m 5s" and 3600 gives "60m
    // 0s".
    const qint64 d = entry.duration;
    if (d < 60)
        return QString::number(d) + u's';
    return QString::number(d / 60) + u"m "_s + QString::number(d % 60) + u's';
}

QString CallsLogRules::whenText(qint64 tsMs, const QDateTime& now)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(tsMs, now.timeZone());
    const QString time = at.toString(u"HH:mm"_s);
    // Calendar days, so a change of daylight-saving time moves nothing.
    const qint64 daysAgo = at.date().daysTo(now.date());
    if (daysAgo == 0)
        return time;
    if (daysAgo == 1)
        return u"Yesterday "_s + time;
    // A time on a later day than `now` also ends up here, because daysAgo is then negative.
    const QDate day = at.date();
    return QString::number(day.day()) + u'/' + QString::number(day.month()) + u'/'
        + QString::number(day.year()).rightJustified(4, u'0') + u' ' + time;
}

QString CallsLogRules::fallbackName(const QString& peer)
{
    if (peer.startsWith(u"g:"))
        return u"Group call"_s;
    return u"velkani:"_s + peer.left(6);
}

QString CallsLogRules::exportOutcome(const CallLogEntry& entry)
{
    // The reason is read for a missed entry only; any other entry without a connection becomes
    // "cancelled", whatever its reason.
    if (entry.missed())
        return entry.reason == u"declined" ? u"declined"_s : u"missed"_s;
    return entry.connected ? u"connected"_s : u"cancelled"_s;
}

} // namespace velkani
