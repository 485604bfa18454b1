#include "app/screens/conversation/actions/ping_times.h"

#include <algorithm>

namespace velkani {

namespace {

// `date` at `hour`:`minute`, in the same zone as `like`.
QDateTime at(const QDate& date, int hour, int minute, const QDateTime& like)
{
    QDateTime moment = like;
    moment.setDate(date);
    moment.setTime(QTime(hour, minute));
    return moment;
}

// `moment` moved back to the start of its hour plus `minute`. Counted on
// the instant rather than set on the clock, so in the hour a night repeats
// it stays in the same pass of that hour.
QDateTime atMinute(const QDateTime& moment, int minute)
{
    const QTime clock = moment.time();
    return moment.addMSecs(-(qint64(clock.minute()) * 60'000 + clock.second() * 1'000 + clock.msec()))
        .addSecs(qint64(minute) * 60);
}

} // namespace

QDateTime defaultPingAt(const QDateTime& now)
{
    const QDateTime later = now.addSecs(3600);
    return atMinute(later, (later.time().minute() + 4) / 5 * 5);
}

QDateTime quickPingAt(QuickPing pick, const QDateTime& now)
{
    switch (pick) {
    case QuickPing::inAnHour: {
        const QDateTime later = now.addSecs(3600);
        return atMinute(later, later.time().minute() / 5 * 5);
    }
    case QuickPing::thisEvening: {
        const QDateTime evening = at(now.date(), 18, 0, now);
        return evening > now ? evening : at(now.date().addDays(1), 18, 0, now);
    }
    case QuickPing::tomorrowMorning:
        return at(now.date().addDays(1), 9, 0, now);
    }
    return now;
}

QDateTime withPingParts(const QDateTime& base, const PingParts& parts)
{
    const int year = parts.year.value_or(base.date().year());
    const int month = parts.month.value_or(base.date().month());
    const int days = QDate(year, month, 1).daysInMonth();
    const int day = std::clamp(parts.day.value_or(base.date().day()), 1, days);
    return at(QDate(year, month, day), parts.hour.value_or(base.time().hour()),
        parts.minute.value_or(base.time().minute()), base);
}

} // namespace velkani
