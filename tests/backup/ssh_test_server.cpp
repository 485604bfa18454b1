/*
 * Builds a complete sshd setup in a temporary folder and runs it as a child process. start() makes
 * the keys, then authorized_keys, then as root a shadow file, and writes the configuration once a
 * port is chosen. The accessors read keys and logs back from that folder, so they depend on a
 * start() that succeeded.
 */
#include "tests/backup/ssh_test_server.h"

#include "tests/backup/server_tools.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The path is absolute because sshd refuses to run when started by a bare name.
const QString kSshd = u"/usr/sbin/sshd"_s;

// These names must match the -f arguments that start() gives to ssh-keygen.
QString keyFileOf(SshTestServer::ClientKey key)
{
    switch (key) {
    case SshTestServer::ClientKey::plain:
        return u"client_plain"_s;
    case SshTestServer::ClientKey::sealed:
        return u"client_sealed"_s;
    case SshTestServer::ClientKey::foreign:
        break;
    }
    return u"client_foreign"_s;
}

QString readText(const QString& path)
{
    return QString::fromUtf8(readBytes(path));
}

// A tool's standard output, or an empty text when it failed.
QString outputOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that could not be started also ends up here, since waitForFinished() then returns
    // false.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

QString SshTestServer::start()
{
    if (!QFile::exists(kSshd))
        return u"sshd is not installed (scripts/setup)"_s;
    const QString root = m_root.path();
    QDir().mkpath(rootPath());
    const QString keygen = u"ssh-keygen"_s;
    // The empty -N makes a key without a passphrase and keeps ssh-keygen from prompting. The file
    // names are relative to the root folder that runTool is given.
    for (const QStringList& step : {
             QStringList { u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, u"host_key"_s },
             QStringList { u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, u"client_plain"_s },
             QStringList { u"-q"_s, u"-t"_s, u"ecdsa"_s, u"-b"_s, u"256"_s, u"-m"_s, u"PEM"_s, u"-N"_s,
                 QString::fromUtf16(kPassphrase), u"-f"_s, u"client_sealed"_s },
             QStringList { u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, u"client_foreign"_s },
         }) {
        const QString problem = runTool(root, keygen, step);
        if (!problem.isEmpty())
            return problem;
    }
    // Each .pub file ends in a newline, so joining them gives one key per line. client_foreign.pub
    // is left out on purpose: the server must not know that key.
    writeText(root + u"/authorized_keys"_s,
        readText(root + u"/client_plain.pub"_s) + readText(root + u"/client_sealed.pub"_s));

    // Covering /etc/shadow takes a mount, which needs root, so this flag decides both the
    // PasswordAuthentication setting and how sshd is launched.
    m_passwords = ::geteuid() == 0;
    if (m_passwords) {
        const QString hash = outputOf(u"openssl"_s, { u"passwd"_s, u"-6"_s, QString::fromUtf16(kPassword) });
        if (hash.isEmpty())
            return u"openssl passwd failed"_s;
        writeText(root + u"/shadow"_s, user() + u':' + hash + u":19000:0:99999:7:::\n"_s);
    }
    // -D keeps sshd in the foreground, so m_process stays the server itself and can be stopped. -E
    // sends its messages to the log that takeLog() and the error text below read.
    const QStringList sshd { kSshd, u"-D"_s, u"-E"_s, root + u"/sshd.log"_s, u"-f"_s, root + u"/sshd_config"_s };
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    const bool listening = startOnFreePort(m_process, m_port, [&](int port) {
        // Written inside the callback because the port is part of it. The first arg() fills %1 and
        // the second fills %2 to %4 in one pass. StrictModes is off because sshd would otherwise
        // reject an authorized_keys file below a world-writable folder such as /tmp.
        writeText(root + u"/sshd_config"_s,
            u"Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\nPidFile %2/sshd.pid\n"
            u"AuthorizedKeysFile %2/authorized_keys\nStrictModes no\nUsePAM no\nPermitRootLogin yes\n"
            u"PasswordAuthentication %3\nKbdInteractiveAuthentication no\nLogLevel VERBOSE\n"
            // The SFTP server's log of each request goes to a file of its own.
            u"Subsystem sftp /usr/lib/openssh/sftp-server -e -l VERBOSE -d %4 2>>%2/sftp.log\n"_s.arg(port)
                .arg(root, m_passwords ? u"yes"_s : u"no"_s, rootPath()));
        // With passwords, the shell receives the shadow path as $0 and the sshd command line as
        // "$@". Its exec replaces the shell with sshd, so m_process still refers to the server.
        // Private propagation keeps both mounts out of the system's own view.
        if (!m_passwords) {
            m_process.start(sshd.first(), sshd.mid(1));
            return;
        }
        // The privilege-separation folder sshd insists on lives in the
        // namespace's own /run too.
        m_process.start(u"unshare"_s,
            QStringList { u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                u"mount --bind \"$0\" /etc/shadow && mount -t tmpfs -o mode=755 none /run && "
                u"mkdir -m 755 /run/sshd && exec \"$@\""_s,
                root + u"/shadow"_s }
                + sshd);
    });
    if (listening)
        return QString();
    return u"sshd did not start: "_s + QString::fromUtf8(m_process.readAll()) + readText(root + u"/sshd.log"_s);
}

SshTestServer::~SshTestServer()
{
    stopServer(m_process);
}

QString SshTestServer::user() const
{
    // Uses the effective user, as the root check in start() does, so the shadow entry and the
    // log-in name agree.
    const passwd* account = ::getpwuid(::geteuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

QString SshTestServer::rootPath() const
{
    // A subfolder, so that SFTP listings do not show the keys, logs and configuration next to it.
    return m_root.path() + u"/files"_s;
}

QString SshTestServer::clientKey(ClientKey key) const
{
    return readText(m_root.path() + u'/' + keyFileOf(key));
}

QString SshTestServer::hostKeyLine() const
{
    return readText(m_root.path() + u"/host_key.pub"_s).trimmed();
}

QString SshTestServer::hostKeyMd5() const
{
    // "256 MD5:7d:11:... comment (ED25519)"
    const QString listing
        = outputOf(u"ssh-keygen"_s, { u"-l"_s, u"-E"_s, u"md5"_s, u"-f"_s, m_root.path() + u"/host_key.pub"_s });
    // Field 1 is the fingerprint: "256 MD5:7d:11:... comment" gives "MD5:7d:11:...". When
    // ssh-keygen failed, the empty listing splits into a single field and the result is empty.
    const QStringList fields = listing.split(u' ');
    return fields.size() > 1 ? fields.at(1) : QString();
}

QString SshTestServer::takeLog()
{
    // The servers write a line as the event happens; a moment of quiet lets
    // the last ones land.
    QThread::msleep(200);
    QString text;
    // `read` refers to the map's own value, so advancing it moves the start of the next call:
    // after 500 bytes, that call seeks to 500. A log that does not exist yet is skipped with its
    // offset unchanged. The map sorts by name, so the SFTP lines come before sshd's, whatever
    // their times.
    for (auto& [name, read] : m_logRead) {
        QFile log(m_root.path() + u'/' + name);
        if (!log.open(QIODevice::ReadOnly) || !log.seek(read))
            continue;
        const QByteArray lines = log.readAll();
        read += lines.size();
        text += QString::fromUtf8(lines);
    }
    return text;
}

} // namespace velkani::test
