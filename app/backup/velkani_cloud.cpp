/*
 * Derives the regions, origins and member names used for cloud backups. A cell gives a region,
 * originFor turns that into the deployment's origin and returns it only if isSecure accepts it.
 * timeOf reads back the UTC time that nameFor writes, to the second.
 */
#include "app/backup/velkani_cloud.h"

#include "app/backup/backup_chain.h"
#include "app/net/transport/deployment.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {

QString VelkaniCloud::b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString VelkaniCloud::regionForCell(const QString& cell)
{
    return cell == u"cell2" ? u"in"_s : u"eu"_s;
}

std::optional<QString> VelkaniCloud::originFor(const QString& region)
{
    const Deployment& deployment = Deployment::current();
    const QString& origin = region == u"in" ? deployment.cloudIn : deployment.cloudEu;
    if (!isSecure(QUrl(origin)))
        return std::nullopt;
    return origin;
}

bool VelkaniCloud::isSecure(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QHostAddress address(url.host());
    const bool loopback = url.host() == u"localhost" || (!address.isNull() && address.isLoopback());
    return url.scheme() == u"https" || (url.scheme() == u"http" && loopback);
}

// The chain is inserted unchecked; timeOf reads the name back only if it is eight lowercase hex
// digits.
QString VelkaniCloud::nameFor(const QDateTime& time, const std::optional<QString>& chain)
{
    return time.toUTC().toString(u"yyyyMMddHHmmss"_s) + u'-' + chain.value_or(BackupChain::newId()) + u".vlkb"_s;
}

std::optional<QDateTime> VelkaniCloud::timeOf(const QString& name)
{
    static const QRegularExpression pattern(uR"(^(\d{14})-[0-9a-f]{8}\.vlkb$)"_s);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    const QString digits = match.captured(1);
    const QDateTime time(QDate::fromString(digits.left(8), u"yyyyMMdd"_s),
        QTime::fromString(digits.mid(8), u"HHmmss"_s), QTimeZone::utc());
    // 20240131094500-0a1b2c3d.vlkb gives 09:45:00 on 31 January, while a name starting 20240231
    // fits the pattern but has no real day and ends here.
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace velkani
