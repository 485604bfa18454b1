/*
 * Runs a real Apache from a temporary folder so that WebDAV code can be tried over TLS with a
 * password. Starting it writes the certificates, the password file and the configuration into that
 * folder, then launches the server on a free loopback port; the address, disk paths and CA
 * certificate handed out afterwards all depend on that having succeeded. Requests are read from
 * the access log, with a remembered offset so that each call returns only what is new. The server
 * is stopped before its folder is deleted.
 */
#include "tests/backup/dav_test_server.h"

#include "tests/backup/server_tools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

const QString kApache = u"/usr/sbin/apache2"_s;
const QString kModules = u"/usr/lib/apache2/modules/"_s;

} // namespace

QString DavTestServer::start()
{
    if (!QFile::exists(kApache) || !QFile::exists(kModules + u"mod_dav_fs.so"_s))
        return u"Apache with mod_dav is not installed (scripts/setup)"_s;
    const QString root = m_root.path();
    QDir().mkpath(root + u"/htdocs/dav"_s);
    QDir().mkpath(root + u"/run"_s);

    const QString certificates = makeTestCertificates(root);
    if (!certificates.isEmpty())
        return certificates;

    const QString password = QString::fromUtf16(kPassword);
    // Apache's {SHA} form is the base64 of the raw SHA-1 digest. The password has a letter outside
    // ASCII and is hashed as UTF-8, so a client has to send it as UTF-8 as well.
    const QByteArray sha1 = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toBase64();
    writeText(root + u"/htpasswd"_s, QString::fromUtf16(kUser) + u":{SHA}"_s + QString::fromLatin1(sha1) + u'\n');

    QString conf = u"ServerRoot \"%1\"\nDefaultRuntimeDir \"%1/run\"\nPidFile \"%1/run/httpd.pid\"\n"
                   u"ServerName 127.0.0.1\nErrorLog \"%1/error.log\"\nLogLevel warn\n"_s.arg(root);
    for (const char* module : { "mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
             "dav", "dav_fs", "ssl", "socache_shmcb" })
        conf += u"LoadModule %1_module %2mod_%1.so\n"_s.arg(QString::fromLatin1(module), kModules);
    // The percent signs of the log format are not followed by digits, so arg leaves them alone.
    // Each block is filled in before it is appended, and the finished text never goes through arg
    // again.
    conf += u"LogFormat \"%m %U %>s\" requests\nCustomLog \"%1/access.log\" requests\n"
            u"DocumentRoot \"%1/htdocs\"\nDavLockDB \"%1/run/davlock\"\nMutex file:%1/run default\n"
            u"SSLEngine on\nSSLCertificateFile \"%1/server.pem\"\nSSLCertificateKeyFile \"%1/server.key\"\n"
            u"SSLSessionCache none\n"
            u"<Directory \"%1/htdocs/dav\">\n  Dav On\n  AuthType Basic\n  AuthName \"backups\"\n"
            u"  AuthUserFile \"%1/htpasswd\"\n  Require valid-user\n</Directory>\n"_s.arg(root);

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The port is known only inside the callback, so the Listen line is put in front and the file
    // written anew for the port given.
    const bool listening = startOnFreePort(m_process, m_port, [&](int port) {
        writeText(root + u"/httpd.conf"_s, u"Listen 127.0.0.1:%1\n"_s.arg(port) + conf);
        // FOREGROUND keeps Apache from detaching, so that m_process stays the server itself and
        // can be stopped through it.
        m_process.start(kApache, { u"-f"_s, root + u"/httpd.conf"_s, u"-DFOREGROUND"_s });
    });
    if (listening)
        return QString();
    // A mistake in the configuration is reported on the output, later trouble in the log, so both
    // go into the text.
    QFile errors(root + u"/error.log"_s);
    errors.open(QIODevice::ReadOnly);
    return u"Apache did not start: "_s + QString::fromUtf8(m_process.readAll() + errors.readAll());
}

DavTestServer::~DavTestServer()
{
    // Must come first: the members, and with them the folder the server works in, are destroyed
    // after this body.
    stopServer(m_process);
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
    // Ends after 300 ms without growth, in steps of 50, or after about 5 seconds in any case. On
    // growth `still` becomes -50, which the loop's own step brings back to 0, so the quiet time is
    // counted afresh.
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
    // Moves on only after a successful read, so lines that could not be read are still there for
    // the next call.
    m_logRead += lines.size();
    return QString::fromUtf8(lines).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace velkani::test
