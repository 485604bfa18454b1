/*
 * Passes JSON to a Python script through a temporary file and collects its exit code, stderr and
 * parsed stdout. The call blocks until the script ends or the timeout passes. Setup trouble and
 * timeouts are recorded as test failures, yet the caller still gets a result, with exit code -1.
 */
#include "tests/support/python_oracle.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani::test {

QString sourceDir()
{
    return qEnvironmentVariable("VELKANI_SOURCE_DIR");
}

OracleRun runPythonOracle(const QString& script, const Json& input, int timeoutMs)
{
    OracleRun run;
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(QStringLiteral("input.json"));
    QFile file(inputPath);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write oracle input";
        return run;
    }
    file.write(QByteArray::fromStdString(input.dump()));
    // Closing flushes the buffered JSON, which the script must find complete.
    file.close();

    QProcess process;
    process.start(QStringLiteral(VELKANI_TEST_PYTHON3), { sourceDir() + u'/' + script, inputPath });
    // Also false when the interpreter could not be started, so that case is reported here too.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        ADD_FAILURE() << "oracle " << script.toStdString() << " did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    const QByteArray out = process.readAllStandardOutput().trimmed();
    // Parsing without exceptions: text that is not JSON gives a discarded value instead of a
    // throw.
    if (!out.isEmpty())
        run.output = Json::parse(out.toStdString(), nullptr, false);
    return run;
}

} // namespace velkani::test
