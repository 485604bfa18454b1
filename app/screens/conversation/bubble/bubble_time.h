#pragma once

// The clock text of a bubble's footer: "Today:9:05 PM" for a time on
// today's calendar date, else day and month with two digits each, as in
// "03/11:9:05 PM". Times are milliseconds since the Unix epoch read in
// `zone`; the zone-free overload uses the process clock and the system zone.

#include <QString>
#include <QTimeZone>

namespace velkani {

QString bubbleTime(qint64 timeMs, qint64 nowMs, const QTimeZone& zone);
QString bubbleTime(qint64 timeMs);

} // namespace velkani
