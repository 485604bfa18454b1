#pragma once

// The due-time rules of the Ping editor, on local date and time to the
// minute: the default time of a new Ping, the three quick times, changing
// some parts of a time (the day clamped to its month), and how far ahead a
// due time is.

#include <QDateTime>
#include <QString>

#include <optional>

namespace velkani {

// One hour from now, its minutes rounded up to a multiple of five (10:07
// gives 11:10, 10:58 gives 12:00); seconds dropped.
QDateTime defaultPingAt(const QDateTime& now);

enum class QuickPing { inAnHour, thisEvening, tomorrowMorning };
// "In 1 hour": an hour from now, minutes rounded down to a multiple of five;
// "This evening": today at 18:00, or tomorrow's when that is not ahead;
// "Tomorrow 9 AM": 09:00 on the date 24 hours ahead.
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

// "Due" (less than a whole second ahead, or past), "in N min", "in N h",
// "in 1 day", "in N days" (whole hours over 24, halves up).
QString pingDistance(qint64 atMs, qint64 nowMs);

} // namespace velkani
