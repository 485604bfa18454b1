#pragma once

// Helpers shared by the crypto tests: hex and vector-file reading, and the
// runner for the independent Python checks under tests/crypto/oracle/.

#include "app/crypto/secret.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

namespace velkani::test {

QByteArray fromHex(const std::string& hex);
Json readVectors(const char* fileName);

struct OracleRun {
    int exitCode = -1;
    QString errors; // the script's stderr: which checks disagreed
    Json output;    // the script's stdout, parsed as JSON when it is JSON
};

// Writes `input` to a temporary file and runs the script on it with the
// system Python (which has python3-cryptography, -argon2 and -mnemonic).
OracleRun runOracle(const char* script, const Json& input);

} // namespace velkani::test
