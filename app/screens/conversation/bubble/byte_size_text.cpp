/*
 * Scales a byte count to one of three units, chosen on the exact count before rounding.
 */
#include "app/screens/conversation/bubble/byte_size_text.h"

#include <cmath>

namespace velkani {

QString byteSizeText(std::optional<qint64> bytes)
{
    if (!bytes)
        return QString();
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * kKiB;
    if (*bytes < kKiB)
        return QString::number(*bytes) + QStringLiteral(" B");
    if (*bytes >= kMiB)
        return QString::number(double(*bytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
    // Halves round up here: 1536 bytes is 1.5 KiB and reads "2 KB".
    return QString::number(std::llround(double(*bytes) / kKiB)) + QStringLiteral(" KB");
}

} // namespace velkani
