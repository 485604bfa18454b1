#pragma once

// The selection of the Pings list: by filter, scope, picked chats and search,
// ordered by due time; and the due-time text of a Ping card.

#include "app/models/ping.h"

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

// Filter (upcoming: not done), scope (its conversation), picked chats (when
// any), search (trimmed, lower case, in the note, title or preview), by due
// time. Equal due times keep their list order.
QList<Ping> pingsShown(const QList<Ping>& pings, PingFilter filter, PingSort order, const QString& search,
    const QSet<QString>& picked, const std::optional<QString>& scope);

// "Today, 9:05 AM", "Tomorrow, …", "Yesterday, …" by calendar days in
// `zone`, else "Fri 3 Jan, 9:05 AM" (with the year after the month when it
// is not this year).
QString pingWhen(qint64 atMs, qint64 nowMs, const QTimeZone& zone);

} // namespace velkani
