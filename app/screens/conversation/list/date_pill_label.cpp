/*
 * Turns a message time into a short day label by comparing calendar dates in one zone, not elapsed
 * hours.
 */
#include "app/screens/conversation/list/date_pill_label.h"

#include "app/util/clock.h"

#include <QDateTime>

#include <array>

namespace velkani {

QString datePillLabel(qint64 timeMs, qint64 nowMs, const QTimeZone& zone)
{
    static constexpr std::array<const char*, 12> kMonths = { "January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December" };
    const QDate day = QDateTime::fromMSecsSinceEpoch(timeMs, zone).date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    // Positive for past days: 23:59 against 00:01 the next day gives 1, though two minutes passed.
    const qint64 days = day.daysTo(today);
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    // The year is padded to two digits, so 2005 ends in "05"; adding 100 keeps negative years'
    // remainders in range.
    return QStringLiteral("%1, %2, %3")
        .arg(QLatin1StringView(kMonths.at(day.month() - 1)))
        .arg(day.day())
        .arg(((day.year() % 100) + 100) % 100, 2, 10, QLatin1Char('0'));
}

QString datePillLabel(qint64 timeMs)
{
    return datePillLabel(timeMs, Clock::instance().nowMs(), QTimeZone::systemTimeZone());
}

} // namespace velkani
