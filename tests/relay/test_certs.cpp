#include "tests/relay/test_certs.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace velkani::test {
namespace {

void openssl(const QString& dir, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + process.readAllStandardError().toStdString());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test certificate file");
    return file.readAll();
}

relay::TlsIdentity issue(const QString& dir, const QString& name, const QString& sans)
{
    const QString ext = dir + u'/' + name + QStringLiteral(".ext");
    QFile extFile(ext);
    extFile.open(QIODevice::WriteOnly);
    extFile.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + sans.toUtf8() + '\n');
    extFile.close();
    openssl(dir,
        { QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
            name + QStringLiteral(".key"), QStringLiteral("-out"), name + QStringLiteral(".csr"),
            QStringLiteral("-subj"), QStringLiteral("/CN=") + name });
    openssl(dir,
        { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
            QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
            QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
            ext, QStringLiteral("-out"), name + QStringLiteral(".pem") });
    return { QSslCertificate(readFile(dir + u'/' + name + QStringLiteral(".pem")), QSsl::Pem),
        QSslKey(readFile(dir + u'/' + name + QStringLiteral(".key")), QSsl::Ec, QSsl::Pem), {} };
}

TestCerts make()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for test certificates");
    const QString path = dir.path();
    openssl(path,
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=Velkani Test CA"), QStringLiteral("-addext"),
            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
            QStringLiteral("keyUsage=critical,keyCertSign") });
    TestCerts certs;
    certs.ca = QSslCertificate(readFile(path + QStringLiteral("/ca.pem")), QSsl::Pem);
    certs.relay = issue(path, QStringLiteral("relay"), QStringLiteral("DNS:relay.test,DNS:relay-beta.test"));
    certs.imposter = issue(path, QStringLiteral("imposter"), QStringLiteral("DNS:imposter.test"));
    certs.cells = issue(path, QStringLiteral("cells"), QStringLiteral("DNS:*.relay.test"));
    return certs;
}

} // namespace

const TestCerts& TestCerts::get()
{
    static const TestCerts certs = make();
    return certs;
}

} // namespace velkani::test
