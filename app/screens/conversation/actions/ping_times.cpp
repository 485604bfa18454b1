#include "app/screens/conversation/actions/ping_times.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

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

} // namespace

QDateTime defaultPingAt(const QDateTime& now)
{
    const QDateTime later = now.addSecs(3600);
    const int minute = later.time().minute();
    const int up = (minute + 4) / 5 * 5;
    return at(later.date(), later.time().hour(), 0, later).addSecs(up * 60);
}

QDateTime quickPingAt(QuickPing pick, const QDateTime& now)
{
    switch (pick) {
    case QuickPing::inAnHour: {
        const QDateTime later = now.addSecs(3600);
        return at(later.date(), later.time().hour(), later.time().minute() / 5 * 5, later);
    }
    case QuickPing::thisEvening: {
        const QDateTime evening = at(now.date(), 18, 0, now);
        return evening > now ? evening : evening.addSecs(24 * 3600);
    }
    case QuickPing::tomorrowMorning:
        return at(now.addSecs(24 * 3600).date(), 9, 0, now);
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

QString pingDistance(qint64 atMs, qint64 nowMs)
{
    const qint64 seconds = (atMs - nowMs) / 1000;
    if (seconds <= 0)
        return u"Due"_s;
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return u"in %1 min"_s.arg(std::max<qint64>(1, minutes));
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return u"in %1 h"_s.arg(hours);
    const auto days = static_cast<qint64>(std::llround(static_cast<double>(hours) / 24));
    return days == 1 ? u"in 1 day"_s : u"in %1 days"_s.arg(days);
}

} // namespace velkani
