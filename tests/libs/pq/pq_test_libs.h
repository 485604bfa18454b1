#pragma once

// Paths of the real post-quantum library and of the deliberately wrong test
// build, and a switch that points the process-wide library at the real one.

#include "tests/support/built_files.h"

#include <QString>

namespace velkani::pq::test {

inline QString realLibraryPath()
{
    return QString::fromLocal8Bit(velkani::test::pqLibrary());
}

inline QString fakeLibraryPath()
{
    return QString::fromLocal8Bit(velkani::test::pqFakeLibrary());
}

// The source tree, as the test main sets it.
inline QString sourceDir()
{
    return qEnvironmentVariable("VELKANI_SOURCE_DIR");
}

// Before the first use of NativePqLibrary::instance() in this process.
inline void useRealLibraryForProcess()
{
    if (!qEnvironmentVariableIsSet("VELKANI_PQ_LIBRARY"))
        qputenv("VELKANI_PQ_LIBRARY", realLibraryPath().toLocal8Bit());
}

} // namespace velkani::pq::test
