#pragma once

// The groupings of the Data tab's dated lists and of the Pings list: one
// group per calendar day, per week from Monday, per month, per year, or per
// chat; with the group id and heading label of one time. Dates are local
// dates in the given zone; labels count calendar days to `today`, so a
// night that changes the clock never moves a date into the wrong day.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace velkani {

enum class HubSort { date, week, month, year, handle };

// "date", "week", "month", "year", "handle"; the names menus are keyed by.
QString hubSortName(HubSort sort);
std::optional<HubSort> hubSortNamed(const QString& name);
// The handle grouping counts as date while the list is scoped to one chat.
HubSort effectiveSort(HubSort sort, bool acrossAllChats);

// The Monday on or before `date`.
QDate weekStart(QDate date);
// "This week", "Last week", else "Week of March 2, 2026" (translated parts).
QString weekLabel(QDate date, QDate today);
// "Today", "Yesterday", else "March 5, 2026"; dates after today too.
QString dayLabel(QDate date, QDate today);
// The month's translated name, 1 to 12.
QString monthName(int month);
// "March 5, 2026", with the month's translated name.
QString longDate(QDate date);

struct HubGroupKey {
    QString id;
    QString label;
};

// The group of a time for a dated sort (for handle: none; the caller groups
// by the chat).
std::optional<HubGroupKey> hubGroupKey(qint64 timeMs, HubSort sort, QDate today, const QTimeZone& zone);

} // namespace velkani
