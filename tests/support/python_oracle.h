#pragma once

// Runs an independent Python check of the project with the system Python
// (the one with python3-cryptography, -argon2, -nacl and -mnemonic): the
// input is written to a temporary JSON file whose path is the script's one
// argument; the script answers on stdout.

#include "app/util/json.h"

#include <QString>

namespace velkani::test {

struct OracleRun {
    int exitCode = -1; // -1 when the script did not finish normally
    QString errors; // the script's stderr: which checks disagreed
    Json output; // the script's stdout, parsed as JSON when it is JSON
};

// The source tree, for data files and scripts.
QString sourceDir();

// Runs `<source>/<script>` (a path inside the source tree) on `input`.
OracleRun runPythonOracle(const QString& script, const Json& input, int timeoutMs = 60000);

} // namespace velkani::test
