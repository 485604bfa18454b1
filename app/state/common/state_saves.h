#pragma once

// How the state's boot passes write their sets and maps to the secure store:
// as JSON texts (a set as a sorted list, a map as an object in key order),
// and, where a pass does not wait for the write, in the background.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <qcoro/qcorotask.h>

namespace velkani {

QString idListText(const QSet<QString>& ids);
// A list of texts as a JSON list, in its order.
QString textListText(const QStringList& texts);
// Puts `text` first in a newest-first list (a repeat moves there) and drops
// what passes `limit`.
void putFirst(QStringList& list, const QString& text, qsizetype limit);
// Puts `id` in `set` (on) or takes it out; whether the set changed.
bool putInSet(QSet<QString>& set, const QString& id, bool on);
QString textMapText(const std::map<QString, QString>& map);
QString textMapText(const QHash<QString, QString>& map);

// A write whose failure ends quietly: the secure store has logged it and the
// value in memory stays.
QCoro::Task<> saveQuietly(QCoro::Task<> save);
// Runs saveQuietly without waiting for it.
void saveDetached(QCoro::Task<> save);

} // namespace velkani
