#pragma once

// What the road benchmarks share: wall-clock timing and the fixed key of
// their throwaway databases.

#include <QString>

#include <chrono>

namespace velkani::bench {

using Steady = std::chrono::steady_clock;

inline const QString kStoreKey = QStringLiteral("x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'");

inline double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

} // namespace velkani::bench
