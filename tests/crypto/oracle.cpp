/*
 * Decodes hex, loads JSON vectors and starts Python oracles for the crypto tests, adding the
 * tests/crypto path prefix for callers.
 */
#include "tests/crypto/oracle.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velkani::test {
QByteArray fromHex(const std::string& hex)
{
    return QByteArray::fromHex(QByteArray::fromStdString(hex));
}

Json readVectors(const char* path)
{
    QFile file(sourceDir() + QStringLiteral("/tests/crypto/") + QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        // ADD_FAILURE marks the test failed but does not stop it, hence the empty object.
        ADD_FAILURE() << "cannot read vector file " << path;
        return Json::object();
    }
    return Json::parse(file.readAll().toStdString());
}

OracleRun runOracle(const char* script, const Json& input)
{
    return runPythonOracle(QStringLiteral("tests/crypto/") + QString::fromLatin1(script), input);
}

} // namespace velkani::test
