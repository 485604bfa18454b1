#pragma once

// What the backup events share: sizes as megabytes with one decimal.

#include <QtGlobal>

#include <cmath>

namespace velkani::BackupEvents {

inline double megabytes(qint64 bytes)
{
    return std::round(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0;
}

} // namespace velkani::BackupEvents
