/*
 * Turns byte counts into the size texts shown to the user and works out the limit for chunked
 * items.
 */
#include "app/state/media_send/media_limits.h"

#include <algorithm>
#include <cmath>

namespace velkani::media_limits {

namespace {

constexpr double kMiB = 1'048'576.0;

} // namespace

QString label(qint64 limit)
{
    // The default limit of 49,934,464 bytes is about 47.62 binary megabytes and rounds to "48MB".
    const double megabytes = static_cast<double>(limit) / kMiB;
    if (megabytes >= 10)
        return QString::number(std::llround(megabytes)) + QStringLiteral("MB");
    return QString::number(megabytes, 'f', 1) + QStringLiteral("MB");
}

QString tooBigNotice(const QString& subject, qint64 bytes, qint64 limit)
{
    return QStringLiteral("%1 is %2MB \u2014 the limit is %3.")
        .arg(subject, QString::number(static_cast<double>(bytes) / kMiB, 'f', 1), label(limit));
}

qint64 largeMax(qint64 relayLimit)
{
    return std::max(relayLimit, kLargeFloor);
}

} // namespace velkani::media_limits
