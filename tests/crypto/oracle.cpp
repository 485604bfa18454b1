#include "tests/crypto/oracle.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velkani::test {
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
    return runPythonOracle(QStringLiteral("tests/crypto/oracle/") + QString::fromLatin1(script), input);
}

} // namespace velkani::test
