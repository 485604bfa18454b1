#pragma once

// vsftpd on a free loopback port as a child of the test, with a
// configuration of its own: explicit TLS with a certificate of a test CA
// made at start (unless started without TLS), passive ports on loopback,
// and an anonymous login that only accepts kPassword, rooted in a folder of
// the fixture. Commands it received are read back from its protocol log.

#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

namespace velkani::test {

struct FtpServerOptions {
    bool tls = true;
    bool requireSslReuse = false;
    // The address vsftpd names in PASV replies.
    QString pasvAddress = QStringLiteral("127.0.0.1");
};

class FtpTestServer {
public:
    static constexpr const char16_t* kUser = u"anonymous";
    static constexpr const char16_t* kPassword = u"backup-p\u00e4ss";

    // An empty error text on success.
    QString start(const FtpServerOptions& options);
    ~FtpTestServer();

    int port() const { return m_port; }
    // The folder logins start in, on disk.
    QString rootPath() const;
    QSslCertificate caCertificate() const;
    // The commands received since the last call ("MKD x", "PASS <hidden>").
    QStringList takeCommands();

private:
    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
    qint64 m_logRead = 0;
};

} // namespace velkani::test
