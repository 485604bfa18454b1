/*
 * Hands out paths the build defines as string macros; sourceFile puts its argument after a slash,
 * so it takes a path without a leading one.
 */
#include "bench/support/bench_files.h"

namespace velkani::bench {

const char* dbCipherLibrary()
{
    return VELKANI_BENCH_DBCIPHER;
}

const char* pqLibrary()
{
    return VELKANI_BENCH_PQ;
}

const char* pqOracleFolder()
{
    return VELKANI_BENCH_PQ_ORACLE;
}

const char* s3rverScript()
{
    return VELKANI_BENCH_S3RVER;
}

const char* relayProgram()
{
    return VELKANI_BENCH_RELAY;
}

QString sourceFile(QStringView path)
{
    return QStringLiteral(VELKANI_BENCH_SOURCE_DIR "/").append(path);
}

} // namespace velkani::bench
