/*
 * Runs coturn as a child process for relay tests. Starting it picks a port, builds the command
 * line from the chosen kind of credentials, and returns once a TCP probe connects; a failure
 * leaves its reason behind. Relay ports must be set before that, as they become arguments.
 * Database, pid file and log live in a temporary folder that is removed after the process has been
 * stopped.
 */
#include "tests/sync/support/turn_server.h"

#include "tests/support/closed_port.h"
#include "tests/support/wait.h"

#include <QFile>

#include <QStandardPaths>
#include <QTcpSocket>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The server listens on UDP and TCP at one port: a port free for TCP may be
// held for UDP by a call's candidates in another test, and the server then
// answers over TCP only. A port is taken only when both are free.
quint16 portFreeForUdpAndTcp()
{
    // The UDP socket is a probe that closes on return, freeing the port for the server. After 50
    // failed attempts a port free for TCP alone has to do.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const quint16 port = closedPort();
        QUdpSocket udp;
        if (udp.bind(QHostAddress::LocalHost, port))
            return port;
    }
    return closedPort();
}

} // namespace

TurnServer::~TurnServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // Asks the server to end and kills it after 5 s; the last wait lets it be gone before the
        // QProcess is destroyed.
        if (!m_process.waitForFinished(5'000))
            m_process.kill();
        m_process.waitForFinished(5'000);
    }
}

QString TurnServer::log() const
{
    QFile file(m_dir.filePath(u"turn.log"_s));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TurnServer::start(const QByteArray& authSecret)
{
    const QString program = QStandardPaths::findExecutable(u"turnserver"_s);
    if (program.isEmpty()) {
        m_why = u"turnserver (coturn) is not installed"_s;
        return false;
    }
    m_port = portFreeForUdpAndTcp();
    const QString dir = m_dir.path();
    m_process.setProgram(program);
    m_process.setArguments({ u"-n"_s, u"--listening-ip=127.0.0.1"_s, u"--relay-ip=127.0.0.1"_s,
        u"--listening-port=%1"_s.arg(m_port), u"--realm=velkani.test"_s, u"--allow-loopback-peers"_s, u"--no-tls"_s,
        u"--no-dtls"_s, u"--no-cli"_s, u"--no-stun-backward-compatibility"_s, u"--userdb=%1/turndb"_s.arg(dir),
        u"--pidfile=%1/turn.pid"_s.arg(dir), u"--log-file=%1/turn.log"_s.arg(dir), u"--simple-log"_s, u"--verbose"_s });
    QStringList users = authSecret.isEmpty()
        ? QStringList { u"--lt-cred-mech"_s,
              u"--user=%1:%2"_s.arg(QString::fromUtf8(kUser), QString::fromUtf8(kPassword)) }
        : QStringList { u"--use-auth-secret"_s, u"--static-auth-secret=%1"_s.arg(QString::fromUtf8(authSecret)) };
    if (m_relayPorts)
        users += { u"--min-port=%1"_s.arg(m_relayPorts->first), u"--max-port=%1"_s.arg(m_relayPorts->second) };
    // setArguments replaces the whole list, so the common arguments are read back and joined with
    // the credentials and port range.
    m_process.setArguments(m_process.arguments() + users);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5'000)) {
        m_why = u"turnserver did not start"_s;
        return false;
    }
    const bool listening = waitUntil(
        [this] {
            // A server that has exited ends the wait at once instead of using up the 20 s; the
            // check after the wait tells this case from a real connection.
            if (m_process.state() == QProcess::NotRunning)
                return true;
            QTcpSocket probe;
            probe.connectToHost(u"127.0.0.1"_s, m_port);
            return probe.waitForConnected(200);
        },
        std::chrono::seconds(20));
    if (!listening || m_process.state() == QProcess::NotRunning) {
        // With the channels merged this includes the error output; the last 400 bytes are kept.
        m_why = u"turnserver did not listen: "_s + QString::fromUtf8(m_process.readAll().right(400));
        return false;
    }
    return true;
}

} // namespace velkani::test
