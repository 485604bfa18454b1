#pragma once

// Runs tests/data/oracle/pin_oracle.py, the independent Python computation
// of app PIN records and duress check values, with the system Python.

#include "app/util/json.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace velkani::test {

// The oracle's output for `input`; an empty object (and a test failure) when
// it could not run.
inline Json runPinOracle(const Json& input)
{
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(QStringLiteral("input.json"));
    QFile file(inputPath);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write the oracle input";
        return Json::object();
    }
    file.write(QByteArray::fromStdString(input.dump()));
    file.close();

    const QString script = qEnvironmentVariable("VELKANI_SOURCE_DIR") + QStringLiteral("/tests/data/oracle/pin_oracle.py");
    QProcess process;
    process.start(QStringLiteral(VELKANI_TEST_PYTHON3), {script, inputPath});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        ADD_FAILURE() << "pin oracle failed: " << process.readAllStandardError().toStdString();
        return Json::object();
    }
    const Json output = Json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
    if (!output.is_object()) {
        ADD_FAILURE() << "pin oracle gave no JSON object";
        return Json::object();
    }
    return output;
}

} // namespace velkani::test
