#pragma once

// What the state benchmarks share: wall-clock timing, the median of runs
// and the fixed key of their throwaway databases.

#include <QString>

#include <algorithm>
#include <chrono>
#include <vector>

namespace velkani::bench {

using Steady = std::chrono::steady_clock;

inline const QString kStoreKey = QStringLiteral("x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'");

inline double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace velkani::bench
