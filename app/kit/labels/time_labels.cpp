/*
 * Turns millisecond instants into the chat list's time label and the last-seen line. Both
 * formatters convert the instant and the present into the same zone, then choose a wording by
 * calendar date or by elapsed time. The overloads without a zone fetch the clock and system zone
 * and pass them on, so the rules themselves depend only on their arguments.
 */
#include "app/kit/labels/time_labels.h"

#include "app/l10n/lang.h"
#include "app/util/clock.h"

#include <array>

namespace velkani {
namespace {

constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kHourMs = 3'600'000;

// Fixed English names, so the labels never depend on the system locale.
const std::array<QString, 7> kWeekdays = { QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
    QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"), QStringLiteral("Sun") };
const std::array<QString, 12> kMonths = { QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
    QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec") };

QDateTime inZone(qint64 ms, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

} // namespace

// The day must be 1 to 7, as the array index is not checked; 1 gives index 0, "Mon".
QString shortWeekdayName(int dayOfWeek)
{
    return tx(kWeekdays[size_t(dayOfWeek - 1)]);
}

// The month must be 1 to 12, for the same reason.
QString shortMonthName(int month)
{
    return tx(kMonths[size_t(month - 1)]);
}

QString clockPart(const QDateTime& local)
{
    const int hour = local.time().hour();
    // Hours 0 and 12 both become 12, and 13 becomes 1, so 00:05 reads "12:05 AM" and 13:05 "1:05
    // PM".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(twelve)
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(tx(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM")));
}

QString formatTime(qint64 timeMs, qint64 nowMs, const QTimeZone& zone)
{
    const QDateTime time = inZone(timeMs, zone);
    const QDateTime now = inZone(nowMs, zone);
    if (time.date() == now.date())
        return clockPart(time);
    // Whole elapsed days of the instants, not calendar days: 23:50 seen at
    // 08:00 the next morning is not yet "Yesterday".
    const qint64 days = (nowMs - timeMs) / kDayMs;
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days < 7)
        return shortWeekdayName(time.date().dayOfWeek());
    // Neither number is padded: 5 March gives "5/3".
    return QStringLiteral("%1/%2").arg(time.date().day()).arg(time.date().month());
}

QString formatTime(qint64 timeMs)
{
    return formatTime(timeMs, Clock::instance().nowMs(), QTimeZone::systemTimeZone());
}

QString formatLastSeen(qint64 timeMs, qint64 nowMs, const QTimeZone& zone)
{
    // Capping at now keeps the elapsed time from going negative when the contact's clock runs
    // ahead.
    const qint64 seen = std::min(timeMs, nowMs);
    const qint64 elapsed = nowMs - seen;
    const QDateTime time = inZone(seen, zone);
    const QString lead = QStringLiteral("last seen ");
    if (elapsed < 12 * kHourMs)
        return lead + clockPart(time);
    // Whole hours, rounded down: 13 h 40 min gives "13 hours ago". The range is 12 to 23, so no
    // singular form is needed.
    if (elapsed < 24 * kHourMs)
        return lead + QString::number(elapsed / kHourMs) + QStringLiteral(" hours ago");
    QString day = QString::number(time.date().day()) + u' ' + shortMonthName(time.date().month());
    // Both years are read in the same zone, so around New Year the comparison matches the date
    // shown.
    if (time.date().year() != inZone(nowMs, zone).date().year())
        day += u' ' + QString::number(time.date().year());
    return lead + day + QStringLiteral(", ") + clockPart(time);
}

QString formatLastSeen(qint64 timeMs)
{
    return formatLastSeen(timeMs, Clock::instance().nowMs(), QTimeZone::systemTimeZone());
}

} // namespace velkani
