#pragma once

#include <QString>
#include <QStringView>

// Where this build put the libraries and oracles the benchmarks load. The
// paths are compiled into this one small library alone, so the benchmarks'
// own objects carry no path of the checkout or the build folder and a clone
// in another folder hits the compiler cache for them.

namespace velkani::bench {

// The database cipher library the message store loads.
const char* dbCipherLibrary();
// The post-quantum library the session layer loads.
const char* pqLibrary();
// The post-quantum library's test oracle scripts.
const char* pqOracleFolder();
// The S3 test server's start script (npm, installed by scripts/setup).
const char* s3rverScript();
// The local relay program.
const char* relayProgram();
// A file of the checkout, by its path from the checkout's root.
QString sourceFile(QStringView path);

} // namespace velkani::bench
