#include "tests/backup/dav_test_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

const QString kApache = u"/usr/sbin/apache2"_s;
const QString kModules = u"/usr/lib/apache2/modules/"_s;

bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

int freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

QString DavTestServer::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_root.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return program + u": "_s + QString::fromUtf8(process.readAll());
    return QString();
}

QString DavTestServer::start()
{
    if (!QFile::exists(kApache) || !QFile::exists(kModules + u"mod_dav_fs.so"_s))
        return u"Apache with mod_dav is not installed (scripts/setup)"_s;
    const QString root = m_root.path();
    QDir().mkpath(root + u"/htdocs/dav"_s);
    QDir().mkpath(root + u"/run"_s);

    // A test CA and a certificate for the loopback address signed by it.
    const QString curve = u"ec_paramgen_curve:prime256v1"_s;
    writeText(root + u"/server.ext"_s,
        u"basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
        u"subjectAltName=IP:127.0.0.1,DNS:localhost\n"_s);
    for (const QStringList& step :
        { QStringList { u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, curve, u"-nodes"_s, u"-keyout"_s,
              u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=Velkani Test CA"_s,
              u"-addext"_s, u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
              u"keyUsage=critical,keyCertSign,cRLSign"_s },
            QStringList { u"req"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, curve, u"-nodes"_s, u"-keyout"_s,
                u"server.key"_s, u"-out"_s, u"server.csr"_s, u"-subj"_s, u"/CN=127.0.0.1"_s },
            QStringList { u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s, u"-days"_s, u"2"_s, u"-extfile"_s,
                u"server.ext"_s } }) {
        const QString problem = run(u"openssl"_s, step);
        if (!problem.isEmpty())
            return problem;
    }

    const QString password = QString::fromUtf16(kPassword);
    const QByteArray sha1 = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toBase64();
    writeText(root + u"/htpasswd"_s, QString::fromUtf16(kUser) + u":{SHA}"_s + QString::fromLatin1(sha1) + u'\n');

    m_port = freeLoopbackPort();
    QString conf = u"ServerRoot \"%1\"\nDefaultRuntimeDir \"%1/run\"\nPidFile \"%1/run/httpd.pid\"\n"
                   u"Listen 127.0.0.1:%2\nServerName 127.0.0.1\nErrorLog \"%1/error.log\"\nLogLevel warn\n"_s.arg(root)
                       .arg(m_port);
    for (const char* module : { "mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
             "dav", "dav_fs", "ssl", "socache_shmcb" })
        conf += u"LoadModule %1_module %2mod_%1.so\n"_s.arg(QString::fromLatin1(module), kModules);
    conf += u"LogFormat \"%m %U %>s\" requests\nCustomLog \"%1/access.log\" requests\n"
            u"DocumentRoot \"%1/htdocs\"\nDavLockDB \"%1/run/davlock\"\nMutex file:%1/run default\n"
            u"SSLEngine on\nSSLCertificateFile \"%1/server.pem\"\nSSLCertificateKeyFile \"%1/server.key\"\n"
            u"SSLSessionCache none\n"
            u"<Directory \"%1/htdocs/dav\">\n  Dav On\n  AuthType Basic\n  AuthName \"backups\"\n"
            u"  AuthUserFile \"%1/htpasswd\"\n  Require valid-user\n</Directory>\n"_s.arg(root);
    writeText(root + u"/httpd.conf"_s, conf);

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(kApache, { u"-f"_s, root + u"/httpd.conf"_s, u"-DFOREGROUND"_s });
    if (!m_process.waitForStarted(10000))
        return u"Apache could not be started"_s;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(500))
            return QString();
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    QFile errors(root + u"/error.log"_s);
    errors.open(QIODevice::ReadOnly);
    return u"Apache did not start: "_s + QString::fromUtf8(m_process.readAll() + errors.readAll());
}

DavTestServer::~DavTestServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl DavTestServer::url(const QString& path) const
{
    return QUrl(u"https://127.0.0.1:"_s + QString::number(m_port) + u"/dav/"_s + path);
}

QString DavTestServer::diskPath(const QString& path) const
{
    return m_root.path() + u"/htdocs/dav/"_s + path;
}

QSslCertificate DavTestServer::caCertificate() const
{
    QFile file(m_root.path() + u"/ca.pem"_s);
    return file.open(QIODevice::ReadOnly) ? QSslCertificate(file.readAll()) : QSslCertificate();
}

QStringList DavTestServer::takeRequests()
{
    // Apache logs a request after its answer went out: wait until the log
    // has been still for a moment.
    const QString path = m_root.path() + u"/access.log"_s;
    QElapsedTimer waited;
    waited.start();
    qint64 size = QFileInfo(path).size();
    for (qint64 still = 0; still < 300 && waited.elapsed() < 5000; still += 50) {
        QThread::msleep(50);
        const qint64 now = QFileInfo(path).size();
        if (now != size)
            still = -50;
        size = now;
    }
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(m_logRead))
        return {};
    const QByteArray lines = log.readAll();
    m_logRead += lines.size();
    return QString::fromUtf8(lines).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace velkani::test
