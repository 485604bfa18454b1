#include "tests/backup/ftp_test_server.h"

#include "tests/backup/server_tools.h"
#include "tests/support/closed_port.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

const QString kVsftpd = u"/usr/sbin/vsftpd"_s;

} // namespace

QString FtpTestServer::start(const FtpServerOptions& options)
{
    if (!QFile::exists(kVsftpd))
        return u"vsftpd is not installed (scripts/setup)"_s;
    const QString root = m_root.path();
    QDir().mkpath(rootPath());
    QDir().mkpath(root + u"/empty"_s);
    if (options.tls) {
        const QString certificates = makeTestCertificates(root);
        if (!certificates.isEmpty())
            return certificates;
    }
    writeText(root + u"/passwords"_s, QString::fromUtf16(kPassword) + u'\n');

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    const bool listening = startOnFreePort(m_process, m_port, [&](int port) {
        // A range, not one port: a port free now can be taken by any process's
        // next outgoing connection before a transfer listens on it, and vsftpd
        // then draws another port of the range instead of failing the transfer.
        constexpr int kPassivePorts = 16;
        const int passive = std::min(int(closedPort()), 65535 - kPassivePorts + 1);
        // Not root and no system account: vsftpd runs as the test's user and
        // serves its anonymous login, held to the one password in "passwords".
        QString conf = u"listen=YES\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                       u"run_as_launching_user=YES\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                       u"secure_chroot_dir=%2/empty\nanonymous_enable=YES\nlocal_enable=NO\nno_anon_password=NO\n"
                       u"secure_email_list_enable=YES\nemail_password_file=%2/passwords\nanon_root=%3\n"
                       u"write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                       u"anon_other_write_enable=YES\nanon_umask=022\nanon_world_readable_only=NO\n"
                       u"pasv_enable=YES\npasv_address=%4\npasv_min_port=%5\npasv_max_port=%6\n"
                       u"log_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\n"
                       u"vsftpd_log_file=%2/vsftpd.log\n"_s.arg(port)
                           .arg(root, rootPath(), options.pasvAddress)
                           .arg(passive)
                           .arg(passive + kPassivePorts - 1);
        if (options.tls)
            conf += u"ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=NO\nforce_anon_data_ssl=NO\n"
                    u"rsa_cert_file=%1/server.pem\nrsa_private_key_file=%1/server.key\nssl_ciphers=HIGH\n"
                    u"require_ssl_reuse=%2\n"_s.arg(root, options.requireSslReuse ? u"YES"_s : u"NO"_s);
        writeText(root + u"/vsftpd.conf"_s, conf);
        m_process.start(kVsftpd, { root + u"/vsftpd.conf"_s });
    });
    if (listening)
        return QString();
    return u"vsftpd did not start: "_s + QString::fromUtf8(m_process.readAll());
}

FtpTestServer::~FtpTestServer()
{
    stopServer(m_process);
}

QString FtpTestServer::rootPath() const
{
    return m_root.path() + u"/files"_s;
}

QSslCertificate FtpTestServer::caCertificate() const
{
    QFile file(m_root.path() + u"/ca.pem"_s);
    return file.open(QIODevice::ReadOnly) ? QSslCertificate(file.readAll()) : QSslCertificate();
}

QStringList FtpTestServer::takeCommands()
{
    // The log line of a command is written as it arrives; a moment of quiet
    // lets the last ones land.
    QThread::msleep(200);
    QFile log(m_root.path() + u"/vsftpd.log"_s);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(m_logRead))
        return {};
    const QByteArray lines = log.readAll();
    m_logRead += lines.size();
    // Lines such as: ... [pid 7] FTP command: Client "127.0.0.1", "MKD a"
    static const QRegularExpression command(uR"re(FTP command: Client "[^"]*", "(.*)"$)re"_s);
    QStringList commands;
    for (const QString& line : QString::fromUtf8(lines).split(u'\n', Qt::SkipEmptyParts)) {
        const auto match = command.match(line.trimmed());
        if (match.hasMatch())
            commands.append(match.captured(1));
    }
    return commands;
}

} // namespace velkani::test
