#pragma once

// The floating date pill's label for a message time: "Today", "Yesterday",
// else the English month, day and two-digit year ("March, 5, 26"). Days
// are counted on the calendar in `zone`, so a night that changes the clock
// never makes yesterday "Today". Future dates take the long form too.

#include <QString>
#include <QTimeZone>

namespace velkani {

QString datePillLabel(qint64 timeMs, qint64 nowMs, const QTimeZone& zone);
// In the system zone against the process clock.
QString datePillLabel(qint64 timeMs);

} // namespace velkani
