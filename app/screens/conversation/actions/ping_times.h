#pragma once

// The due-time rules of the Ping editor, on local date and time to the
// minute: the default time of a new Ping, the three quick times and
// changing some parts of a time (the day clamped to its month). The quick
// times count calendar days, so tomorrow is the next date even across a
// night that changes the clock.

#include <QDateTime>
#include <QString>

#include <optional>

namespace velkani {

// One hour from now, its minutes rounded up to a multiple of five (10:07
// gives 11:10, 10:58 gives 12:00); seconds dropped.
QDateTime defaultPingAt(const QDateTime& now);

enum class QuickPing { inAnHour, thisEvening, tomorrowMorning };
// "In 1 hour": an hour from now, minutes rounded down to a multiple of five;
// "This evening": today at 18:00, or the next date's when that is not
// ahead; "Tomorrow 9 AM": 09:00 on the next date.
QDateTime quickPingAt(QuickPing pick, const QDateTime& now);

struct PingParts {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
};
// `at` with the given parts; the day is kept inside the resulting month
// (31 January moved to February becomes its last day).
QDateTime withPingParts(const QDateTime& at, const PingParts& parts);

} // namespace velkani
