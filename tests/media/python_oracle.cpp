#include "tests/media/python_oracle.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani::test {

QString sourceDir() { return QString::fromLocal8Bit(qgetenv("VELKANI_SOURCE_DIR")); }

Json runMediaOracle(const char* script, const Json& input)
{
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(QStringLiteral("input.json"));
    QFile file(inputPath);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write oracle input";
        return nullptr;
    }
    file.write(QByteArray::fromStdString(input.dump()));
    file.close();
    QProcess process;
    process.start(QStringLiteral(VELKANI_TEST_PYTHON3),
        {sourceDir() + QStringLiteral("/tests/media/oracle/") + QString::fromLatin1(script), inputPath});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        ADD_FAILURE() << "oracle " << script << " failed: " << process.readAllStandardError().toStdString();
        return nullptr;
    }
    return Json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
}

} // namespace velkani::test
