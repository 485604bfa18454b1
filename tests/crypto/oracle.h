#pragma once

// Helpers shared by the crypto tests: hex and vector-file reading, and the
// runner for the independent Python checks under tests/crypto/oracle/.

#include "app/crypto/secret.h"
#include "app/util/json.h"
#include "tests/support/python_oracle.h"

#include <QByteArray>
#include <QString>

namespace velkani::test {

QByteArray fromHex(const std::string& hex);
Json readVectors(const char* fileName);

// Runs the script of tests/crypto/oracle/ on `input`.
OracleRun runOracle(const char* script, const Json& input);

} // namespace velkani::test
