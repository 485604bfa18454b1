#pragma once

// The read side of Pings without a screen: the selection of the Pings list
// (filter, scope, picked chats and search, ordered by due time), its groups
// with their headings, and the due time as text. Days and weeks are counted
// by local dates in the given zone, so a night that changes the clock never
// moves a Ping into another day or week.

#include "app/models/ping.h"
#include "app/screens/data/hub_sort.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace velkani {

enum class PingFilter { upcoming, done, all };
enum class PingSort { soonest, latest };

QString pingFilterName(PingFilter filter);
QString pingSortName(PingSort sort);

// Filter (upcoming: not done, overdue ones too), scope (its chat), picked
// chats (when any), search (trimmed, lower case, in the name, action or
// quote), by due time. Equal due times keep their list order.
QList<Ping> pingsShown(const QList<Ping>& pings, PingFilter filter, PingSort order, const QString& search,
    const QSet<QString>& picked, const std::optional<QString>& scope);

// One heading of the Pings list with its Pings in their given order. The
// key is unique within one grouping; the chat id is set only for chat groups.
struct PingGroup {
    QString key;
    QString label;
    std::optional<QString> chatId;
    QList<Ping> pings;
};

// Groups already sorted Pings by the due date's day ("2027-3-5"), the week
// of its Monday ("w2027-3-1"), month ("2027-3"), year ("2027") or chat (the
// chat id, empty label), in the order of each group's first Ping.
QList<PingGroup> pingGroups(const QList<Ping>& sorted, HubSort grouping, qint64 nowMs, const QTimeZone& zone);

// "Today", "Tomorrow", "Yesterday", else "March 5, 2027".
QString pingDayLabel(qint64 atMs, qint64 nowMs, const QTimeZone& zone);
// "This week", "Next week", "Last week", else "Week of March 1, 2027" (its Monday).
QString pingWeekLabel(qint64 atMs, qint64 nowMs, const QTimeZone& zone);

// "Today, 9:05 AM", "Tomorrow, …", "Yesterday, …" by calendar days in
// `zone`, else "Fri 3 Jan, 9:05 AM" (with the year after the month when it
// is not this year).
QString pingWhen(qint64 atMs, qint64 nowMs, const QTimeZone& zone);

// "Due" (less than a whole second ahead, or past), "in N min", "in N h",
// "in 1 day", "in N days" (whole hours over 24, halves up).
QString pingDistance(qint64 atMs, qint64 nowMs);

} // namespace velkani
