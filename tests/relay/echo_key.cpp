/*
 * Produces one RSA key for the tests by running the openssl command line tool and keeping its
 * output.
 */
#include "tests/relay/echo_key.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velkani::test {

const QByteArray& echoAttuneKeyPem()
{
    // The static runs the lambda once, so later calls skip the slow key generation; a failed
    // attempt is kept too, as an empty array.
    static const QByteArray pem = [] {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), { QStringLiteral("genrsa"), QStringLiteral("2048") });
        if (!openssl.waitForFinished(60'000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            return QByteArray();
        return openssl.readAllStandardOutput();
    }();
    return pem;
}

} // namespace velkani::test
