/*
 * Small helpers for fixtures that run real servers: writing and reading files, running a tool to
 * its end, making certificates, and starting and stopping a server process. The ones that return
 * text report success as an empty string. startOnFreePort ties the process helpers together: it
 * picks the port, lets the caller launch, then polls until a connection succeeds.
 */
#include "tests/backup/server_tools.h"

#include "tests/support/reserved_port.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

using namespace Qt::StringLiterals;

namespace velkani::test {

bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString runTool(const QString& folder, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool that never started, ran over 30 seconds or returned an error ends here. The program's
    // name keeps the text from being empty, which would read as success, even when nothing was
    // printed.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return program + u": "_s + QString::fromUtf8(process.readAll());
    return QString();
}

QString makeTestCertificates(const QString& folder)
{
    // A test CA and a certificate for the loopback address signed by it.
    const QString curve = u"ec_paramgen_curve:prime256v1"_s;
    // The signing step reads this file, so it is written first. Clients check an IP address
    // against the IP entry of subjectAltName, so the common name alone would not do.
    writeText(folder + u"/server.ext"_s,
        u"basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
        u"subjectAltName=IP:127.0.0.1,DNS:localhost\n"_s);
    // The order matters: the third step signs the second one's request with the first one's key.
    // The first failure ends the loop.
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
        const QString problem = runTool(folder, u"openssl"_s, step);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

bool waitForListening(const QProcess& server, int port)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(500))
            return true;
        // A server that has exited will not listen any more, so the wait ends early instead of
        // using up its 15 seconds.
        if (server.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

bool startOnFreePort(QProcess& server, int& port, const std::function<void(int)>& launch)
{
    // Kept until the function returns, so the reservation object is alive during the launch and
    // the wait.
    const ReservedLoopbackPort reserved;
    port = reserved.port();
    launch(port);
    return server.waitForStarted(10000) && waitForListening(server, port);
}

void stopServer(QProcess& server)
{
    if (server.state() != QProcess::NotRunning) {
        // Gives the server ten seconds to end by itself before it is killed.
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
        server.waitForFinished(5000);
    }
}

} // namespace velkani::test
