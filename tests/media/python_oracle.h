#pragma once

// Runs the independent Python checks of tests/media/oracle with the system
// Python (python3-cryptography, python3-nacl).

#include "app/util/json.h"
#include "tests/support/python_oracle.h"

#include <QString>

namespace velkani::test {

// The script's stdout parsed as JSON; a failed run is a test failure and
// gives null.
Json runMediaOracle(const char* script, const Json& input);

} // namespace velkani::test
