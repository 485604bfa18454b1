#include "tests/crypto/oracle.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani::test {
namespace {

QString sourceDir()
{
    const QByteArray env = qgetenv("VELKANI_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(VELKANI_TEST_SOURCE_DIR) : QString::fromLocal8Bit(env);
}

} // namespace

QByteArray fromHex(const std::string& hex)
{
    return QByteArray::fromHex(QByteArray::fromStdString(hex));
}

Json readVectors(const char* fileName)
{
    QFile file(sourceDir() + QStringLiteral("/tests/crypto/data/") + QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read vector file " << fileName;
        return Json::object();
    }
    return Json::parse(file.readAll().toStdString());
}

OracleRun runOracle(const char* script, const Json& input)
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
    file.close();

    QProcess process;
    process.start(QStringLiteral(VELKANI_TEST_PYTHON3),
        {sourceDir() + QStringLiteral("/tests/crypto/oracle/") + QString::fromLatin1(script), inputPath});
    if (!process.waitForFinished(60000)) {
        process.kill();
        ADD_FAILURE() << "oracle " << script << " did not finish";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    const QByteArray out = process.readAllStandardOutput().trimmed();
    if (!out.isEmpty())
        run.output = Json::parse(out.toStdString(), nullptr, false);
    return run;
}

} // namespace velkani::test
