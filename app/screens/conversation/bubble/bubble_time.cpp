/*
 * Formats a timestamp by comparing calendar dates; the short overload fills in the current time
 * and zone.
 */
#include "app/screens/conversation/bubble/bubble_time.h"

#include "app/kit/labels/time_labels.h"
#include "app/util/clock.h"

#include <QDateTime>

namespace velkani {

QString bubbleTime(qint64 timeMs, qint64 nowMs, const QTimeZone& zone)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeMs, zone);
    // Both dates are taken in the same zone, so midnight there is the boundary: 23:59 seen at
    // 00:01 is no longer today.
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    if (time.date() == today)
        return QStringLiteral("Today:") + clockPart(time);
    return QStringLiteral("%1/%2:%3")
        .arg(time.date().day(), 2, 10, QLatin1Char('0'))
        .arg(time.date().month(), 2, 10, QLatin1Char('0'))
        .arg(clockPart(time));
}

QString bubbleTime(qint64 timeMs)
{
    return bubbleTime(timeMs, Clock::instance().nowMs(), QTimeZone::systemTimeZone());
}

} // namespace velkani
