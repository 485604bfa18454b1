#include "tests/media/python_oracle.h"

#include <gtest/gtest.h>

namespace velkani::test {

// Passes the input to a script under tests/media/oracle; a nonzero exit code records a non-fatal
// failure, so the calling test runs on with null.
Json runMediaOracle(const char* script, const Json& input)
{
    OracleRun run = runPythonOracle(QStringLiteral("tests/media/oracle/") + QString::fromLatin1(script), input, 120000);
    if (run.exitCode != 0) {
        ADD_FAILURE() << "oracle " << script << " failed: " << run.errors.toStdString();
        return nullptr;
    }
    return run.output;
}

} // namespace velkani::test
