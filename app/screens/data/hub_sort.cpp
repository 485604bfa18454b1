/*
 * Turns a time into the group it belongs to in a dated list: an id to compare and a heading to
 * show. The time first becomes a calendar date in the given zone, and everything after works on
 * whole dates. Labels depend on the `today` passed in, as no clock is read here. Grouping by chat
 * yields no key, because a time alone cannot tell the chat.
 */
#include "app/screens/data/hub_sort.h"

#include "app/l10n/lang.h"

#include <QDateTime>

#include <array>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString dateId(QDate date)
{
    // The numbers are not padded, so March 5, 2026 gives 2026-3-5: fit for equality, not for
    // sorting as text.
    return u"%1-%2-%3"_s.arg(date.year()).arg(date.month()).arg(date.day());
}

} // namespace

QString hubSortName(HubSort sort)
{
    switch (sort) {
    case HubSort::date:
        return u"date"_s;
    case HubSort::week:
        return u"week"_s;
    case HubSort::month:
        return u"month"_s;
    case HubSort::year:
        return u"year"_s;
    case HubSort::handle:
        return u"handle"_s;
    }
    return {};
}

std::optional<HubSort> hubSortNamed(const QString& name)
{
    // A new sort must join this list too, or its name is not found.
    for (const HubSort sort : { HubSort::date, HubSort::week, HubSort::month, HubSort::year, HubSort::handle })
        if (hubSortName(sort) == name)
            return sort;
    return std::nullopt;
}

HubSort effectiveSort(HubSort sort, bool acrossAllChats)
{
    return sort == HubSort::handle && !acrossAllChats ? HubSort::date : sort;
}

QDate weekStart(QDate date)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: Thursday March 5, 2026 adds 1 - 4 = -3
    // days and gives March 2.
    return date.addDays(1 - date.dayOfWeek());
}

QString weekLabel(QDate date, QDate today)
{
    const QDate start = weekStart(date);
    // Both ends are Mondays, so the difference is a multiple of 7; next week gives -7 and gets the
    // dated label.
    const qint64 days = start.daysTo(weekStart(today));
    if (days == 0)
        return tx(u"This week"_s);
    if (days == 7)
        return tx(u"Last week"_s);
    return tx(u"Week of "_s) + longDate(start);
}

QString dayLabel(QDate date, QDate today)
{
    const qint64 days = date.daysTo(today);
    if (days == 0)
        return tx(u"Today"_s);
    if (days == 1)
        return tx(u"Yesterday"_s);
    return longDate(date);
}

QString monthName(int month)
{
    static constexpr std::array<const char*, 12> kMonths = { "January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December" };
    if (month < 1 || month > 12)
        return {};
    return tx(QString::fromLatin1(kMonths.at(month - 1)));
}

QString longDate(QDate date)
{
    return monthName(date.month()) + u' ' + QString::number(date.day()) + u", "_s + QString::number(date.year());
}

std::optional<HubGroupKey> hubGroupKey(qint64 timeMs, HubSort sort, QDate today, const QTimeZone& zone)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(timeMs, zone).date();
    switch (sort) {
    case HubSort::date:
        return HubGroupKey { dateId(date), dayLabel(date, today) };
    case HubSort::week:
        // The prefix keeps a week's id apart from the day id of its Monday.
        return HubGroupKey { u'w' + dateId(weekStart(date)), weekLabel(date, today) };
    case HubSort::month:
        return HubGroupKey { u"%1-%2"_s.arg(date.year()).arg(date.month()),
            monthName(date.month()) + u' ' + QString::number(date.year()) };
    case HubSort::year:
        return HubGroupKey { QString::number(date.year()), QString::number(date.year()) };
    case HubSort::handle:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace velkani
