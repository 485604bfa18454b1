#pragma once

// Helpers shared by the crypto tests: hex and vector-file reading, and the
// runner for the independent Python checks under tests/crypto/*/oracle/.

#include "app/crypto/primitives/secret.h"
#include "app/util/json.h"
#include "tests/support/python_oracle.h"

#include <QByteArray>
#include <QString>

namespace velkani::test {

QByteArray fromHex(const std::string& hex);
// Reads a vector file; `path` is relative to tests/crypto.
Json readVectors(const char* path);

// Runs the oracle script at `script` (relative to tests/crypto) on `input`.
OracleRun runOracle(const char* script, const Json& input);

} // namespace velkani::test
