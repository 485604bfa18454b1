#pragma once

// Paths of the real post-quantum library and of the deliberately wrong test
// build, and a switch that points the process-wide library at the real one.

#include <QString>

namespace velkani::pq::test {

inline QString realLibraryPath()
{
    return QStringLiteral(VELKANI_PQ_TEST_LIBRARY);
}

inline QString fakeLibraryPath()
{
    return QStringLiteral(VELKANI_PQ_FAKE_LIBRARY);
}

// The source tree: the test environment's, else the one this was built from.
inline QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("VELKANI_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(VELKANI_PQ_SOURCE_DIR) : fromEnv;
}

// Before the first use of NativePqLibrary::instance() in this process.
inline void useRealLibraryForProcess()
{
    if (!qEnvironmentVariableIsSet("VELKANI_PQ_LIBRARY"))
        qputenv("VELKANI_PQ_LIBRARY", realLibraryPath().toLocal8Bit());
}

} // namespace velkani::pq::test
