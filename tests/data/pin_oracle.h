#pragma once

// Runs tests/data/oracle/pin_oracle.py, the independent Python computation
// of app PIN records and duress check values, with the system Python.

#include "app/util/json.h"
#include "tests/support/python_oracle.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <ostream>

namespace velkani::test {

// The oracle's output for `input`; an empty object (and a test failure) when
// it could not run.
inline Json runPinOracle(const Json& input)
{
    OracleRun run = runPythonOracle(QStringLiteral("tests/data/oracle/pin_oracle.py"), input);
    if (run.exitCode != 0) {
        ADD_FAILURE() << "pin oracle failed: " << run.errors.toStdString();
        return Json::object();
    }
    if (!run.output.is_object()) {
        ADD_FAILURE() << "pin oracle gave no JSON object";
        return Json::object();
    }
    return run.output;
}

} // namespace velkani::test
