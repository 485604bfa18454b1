#include "app/screens/data/pings_shown.h"

#include "app/kit/labels/time_labels.h"
#include "app/l10n/lang.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

QString pingFilterName(PingFilter filter)
{
    switch (filter) {
    case PingFilter::upcoming:
        return u"upcoming"_s;
    case PingFilter::done:
        return u"done"_s;
    case PingFilter::all:
        return u"all"_s;
    }
    return {};
}

QString pingSortName(PingSort sort)
{
    return sort == PingSort::soonest ? u"soonest"_s : u"latest"_s;
}

QList<Ping> pingsShown(const QList<Ping>& pings, PingFilter filter, PingSort order, const QString& search,
    const QSet<QString>& picked, const std::optional<QString>& scope)
{
    const QString query = search.trimmed().toLower();
    QList<Ping> shown;
    for (const Ping& ping : pings) {
        if ((filter == PingFilter::done && !ping.done) || (filter == PingFilter::upcoming && ping.done))
            continue;
        if (scope && ping.conversationId != *scope)
            continue;
        if (!picked.isEmpty() && !picked.contains(ping.conversationId))
            continue;
        if (!query.isEmpty() && !ping.action.toLower().contains(query) && !ping.name.toLower().contains(query)
            && !ping.preview.value_or(QString()).toLower().contains(query))
            continue;
        shown.append(ping);
    }
    std::stable_sort(shown.begin(), shown.end(),
        [order](const Ping& a, const Ping& b) { return order == PingSort::soonest ? a.at < b.at : a.at > b.at; });
    return shown;
}

QString pingWhen(qint64 atMs, qint64 nowMs, const QTimeZone& zone)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(atMs, zone);
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    const qint64 days = today.daysTo(at.date());
    if (days == 0)
        return tx(u"Today, "_s) + clockPart(at);
    if (days == 1)
        return tx(u"Tomorrow, "_s) + clockPart(at);
    if (days == -1)
        return tx(u"Yesterday, "_s) + clockPart(at);
    const QDate date = at.date();
    QString day
        = shortWeekdayName(date.dayOfWeek()) + u' ' + QString::number(date.day()) + u' ' + shortMonthName(date.month());
    if (date.year() != today.year())
        day += u' ' + QString::number(date.year());
    return day + u", "_s + clockPart(at);
}

} // namespace velkani
