#pragma once

// The app's two short time labels, on a 12-hour clock with AM and PM: the
// time of a conversation's last message in the chat list, and a contact's
// last-seen line. Times are milliseconds since the Unix epoch, read in
// `zone`; the zone-free overloads use the process clock and the system zone.

#include <QString>
#include <QTimeZone>

namespace velkani {

// "9:05 AM": hour modulo 12 (0 written as 12), two-digit minute, AM or PM
// translated.
QString clockPart(const QDateTime& local);

// The fixed English short names, translated: "Mon" for Qt's day of week 1
// to "Sun" for 7, and "Jan" for month 1 to "Dec" for 12.
QString shortWeekdayName(int dayOfWeek);
QString shortMonthName(int month);

// Same calendar day: the clock part; else by whole days elapsed: one gives
// "Yesterday" (translated by the text view), under seven the weekday's short
// name, otherwise "day/month".
QString formatTime(qint64 timeMs, qint64 nowMs, const QTimeZone& zone);
QString formatTime(qint64 timeMs);

// "last seen " + the clock part under 12 hours, the whole hours under 24,
// else day, short month (and the year when not this year) and the clock
// part. A time in the future counts as now.
QString formatLastSeen(qint64 timeMs, qint64 nowMs, const QTimeZone& zone);
QString formatLastSeen(qint64 timeMs);

} // namespace velkani
