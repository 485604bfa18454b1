/*
 * Turns a list of pings into what a list view shows: the chosen pings in order, their groups with
 * headings, and their due times in words. A caller runs pingsShown() first and hands the result to
 * pingGroups(), which places groups by first appearance and so depends on that order. pingGroups()
 * in turn takes its day and week headings from pingDayLabel() and pingWeekLabel(). The current
 * time and the zone come in as arguments, so nothing here reads a clock.
 */
#include "app/screens/data/pings_shown.h"

#include "app/kit/labels/time_labels.h"
#include "app/l10n/lang.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>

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
        // `all` matches neither half of this test, so it lets both done and open pings through.
        if ((filter == PingFilter::done && !ping.done) || (filter == PingFilter::upcoming && ping.done))
            continue;
        if (scope && ping.conversationId != *scope)
            continue;
        // Scope and picked chats must both agree: a scoped chat that is missing from a non-empty
        // picked set leaves the list empty.
        if (!picked.isEmpty() && !picked.contains(ping.conversationId))
            continue;
        if (!query.isEmpty() && !ping.action.toLower().contains(query) && !ping.name.toLower().contains(query)
            && !ping.preview.value_or(QString()).toLower().contains(query))
            continue;
        shown.append(ping);
    }
    // The comparison is strict in both directions, so `latest` is not simply `soonest` reversed:
    // dues of 5, 3, 5 become 5, 5, 3 with the two fives still in list order.
    std::stable_sort(shown.begin(), shown.end(),
        [order](const Ping& a, const Ping& b) { return order == PingSort::soonest ? a.at < b.at : a.at > b.at; });
    return shown;
}

QList<PingGroup> pingGroups(const QList<Ping>& sorted, HubSort grouping, qint64 nowMs, const QTimeZone& zone)
{
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    QList<PingGroup> groups;
    // Maps a group key to its index in `groups`. An index stays right when appending moves the
    // groups in memory, where a pointer would not.
    QHash<QString, qsizetype> byKey;
    for (const Ping& ping : sorted) {
        PingGroup group;
        if (const std::optional<HubGroupKey> dated = hubGroupKey(ping.at, grouping, today, zone)) {
            group.key = dated->id;
            group.label = grouping == HubSort::date ? pingDayLabel(ping.at, nowMs, zone)
                : grouping == HubSort::week         ? pingWeekLabel(ping.at, nowMs, zone)
                                                    : dated->label;
        } else {
            // No date key for this grouping means grouping by chat. The label stays empty and
            // chatId tells the caller whose heading it is.
            group.key = ping.conversationId;
            group.chatId = ping.conversationId;
        }
        const auto seen = byKey.constFind(group.key);
        if (seen != byKey.constEnd()) {
            groups[*seen].pings.append(ping);
            continue;
        }
        // The size before the append is the index the new group is about to get, so this has to
        // come before groups.append(), and before `group` is moved from.
        byKey.insert(group.key, groups.size());
        group.pings.append(ping);
        groups.append(std::move(group));
    }
    return groups;
}

QString pingDayLabel(qint64 atMs, qint64 nowMs, const QTimeZone& zone)
{
    // Compares calendar dates, not elapsed hours: at 11:30 PM a ping due at 12:15 AM is 45 minutes
    // away but already "Tomorrow".
    const QDate date = QDateTime::fromMSecsSinceEpoch(atMs, zone).date();
    const qint64 days = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date().daysTo(date);
    if (days == 0)
        return tx(u"Today"_s);
    if (days == 1)
        return tx(u"Tomorrow"_s);
    if (days == -1)
        return tx(u"Yesterday"_s);
    return longDate(date);
}

QString pingWeekLabel(qint64 atMs, qint64 nowMs, const QTimeZone& zone)
{
    const QDate monday = weekStart(QDateTime::fromMSecsSinceEpoch(atMs, zone).date());
    // Both sides are Mondays, so the difference is a multiple of 7. On Friday March 5, 2027 a ping
    // for Monday March 8 gives 7, "Next week", though it is three days away.
    const qint64 days = weekStart(QDateTime::fromMSecsSinceEpoch(nowMs, zone).date()).daysTo(monday);
    if (days == 0)
        return tx(u"This week"_s);
    if (days == 7)
        return tx(u"Next week"_s);
    if (days == -7)
        return tx(u"Last week"_s);
    return tx(u"Week of "_s) + longDate(monday);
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

QString pingDistance(qint64 atMs, qint64 nowMs)
{
    // Division drops the fraction towards zero, so 999 ms ahead and 999 ms past both give 0 and
    // read as due.
    const qint64 seconds = (atMs - nowMs) / 1000;
    if (seconds <= 0)
        return tx(u"Due"_s);
    const qint64 minutes = seconds / 60;
    // Between 1 and 59 seconds the minutes come out as 0; the lower bound of 1 avoids "in 0 min".
    if (minutes < 60)
        return tx(u"in "_s) + QString::number(std::max<qint64>(1, minutes)) + tx(u" min"_s);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return tx(u"in "_s) + QString::number(hours) + tx(u" h"_s);
    // 35 hours is 1.46 days and gives 1, 36 hours is 1.5 and gives 2. Hours are at least 24 here,
    // so the result is never 0.
    const auto days = static_cast<qint64>(std::llround(static_cast<double>(hours) / 24));
    return days == 1 ? tx(u"in 1 day"_s) : tx(u"in "_s) + QString::number(days) + tx(u" days"_s);
}

} // namespace velkani
