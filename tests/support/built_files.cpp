/*
 * Returns compiled-in paths from string literals, and builds checkout and build-folder paths from
 * environment variables looked up at each call.
 */
#include "tests/support/built_files.h"

namespace velkani::test {

QByteArray dbCipherLibrary()
{
    // The macro has to expand to a quoted string; the array then refers to static data and
    // allocates nothing.
    return QByteArrayLiteral(VELKANI_BUILT_DBCIPHER_LIBRARY);
}

QByteArray pqLibrary()
{
    return QByteArrayLiteral(VELKANI_BUILT_PQ_LIBRARY);
}

QByteArray pqFakeLibrary()
{
    return QByteArrayLiteral(VELKANI_BUILT_PQ_FAKE_LIBRARY);
}

QString relayProgram()
{
    return QStringLiteral(VELKANI_BUILT_RELAY_PROGRAM);
}

QString peerProgram()
{
    return QStringLiteral(VELKANI_BUILT_PEER_PROGRAM);
}

QString appLibrary()
{
    return QStringLiteral(VELKANI_BUILT_APP_LIBRARY);
}

QString hostProgram()
{
    return QStringLiteral(VELKANI_BUILT_HOST_PROGRAM);
}

// The test main sets both folders when the run does not.
QString sourcePath(const QString& relative)
{
    // With the variable unset, `a/b` becomes `/a/b`, a path from the file system's root.
    return qEnvironmentVariable("VELKANI_SOURCE_DIR") + u'/' + relative;
}

QString binaryPath(const QString& relative)
{
    return qEnvironmentVariable("VELKANI_BINARY_DIR") + u'/' + relative;
}

} // namespace velkani::test
