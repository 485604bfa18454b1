/*
 * Builds the names of backup archives, recognises them and reads their time back, and orders
 * listed files by that time. One pattern serves both isOurs() and timeOf(), so make() has to stay
 * in step with it. RemoteBackup::time() falls back on timeOf(), which in turn decides the order in
 * newestFirst().
 */
#include "app/backup/backup_names.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QRegularExpression& ours()
{
    // The optional group takes exactly 8 lowercase hex digits. make() appends its chain unchecked,
    // so a chain of another form gives a name that isOurs() refuses.
    static const QRegularExpression pattern(uR"(^velkani-backup-(\d{12}|\d{14})(?:-[0-9a-f]{8})?\.velkani$)"_s);
    return pattern;
}

} // namespace

QDateTime RemoteBackup::time() const
{
    if (modified)
        return *modified;
    return BackupNames::timeOf(name).value_or(QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()));
}

QString RemoteBackup::toString() const
{
    const QString when = modified ? modified->toUTC().toString(Qt::ISODateWithMs) : u"null"_s;
    return u"RemoteBackup("_s + name + u", "_s + QString::number(size) + u", "_s + when + u')';
}

QString BackupNames::make(const QDateTime& time, const std::optional<QString>& chain)
{
    return u"velkani-backup-"_s + time.toUTC().toString(u"yyyyMMddHHmmss"_s) + (chain ? u'-' + *chain : QString())
        + u".velkani"_s;
}

std::optional<QDateTime> BackupNames::timeOf(const QString& name)
{
    const QRegularExpressionMatch match = ours().match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const QString digits = match.captured(1);
    const auto part = [&](int from, int count) { return digits.mid(from, count).toInt(); };
    const QDate date(part(0, 4), part(4, 2), part(6, 2));
    const QTime time(part(8, 2), part(10, 2), digits.size() == 14 ? part(12, 2) : 0);
    // The pattern checks digits only: a name with month 13 passes isOurs() yet has no time here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

QString BackupNames::localMinute(qint64 ms)
{
    // The cut to 16 characters counts the separators, so it must come before they are removed.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate).left(16).remove(u':').remove(u'T');
}

bool BackupNames::isOurs(const QString& name)
{
    return ours().match(name).hasMatch();
}

std::vector<RemoteBackup> BackupNames::newestFirst(std::vector<RemoteBackup> items)
{
    std::stable_sort(items.begin(), items.end(), [](const RemoteBackup& a, const RemoteBackup& b) {
        const qint64 ta = a.time().toMSecsSinceEpoch();
        const qint64 tb = b.time().toMSecsSinceEpoch();
        return ta != tb ? ta > tb : a.name > b.name;
    });
    return items;
}

} // namespace velkani
