/*
 * Runs s3rver as a node child process and ends it with the object. The port is known only once
 * start() has found it in the process's output, so endpoint() is of use only after a successful
 * start. Both start() and takeRequestLog() consume that same output stream, so a line read by one
 * is gone for the other.
 */
#include "tests/backup/s3_test_server.h"

#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani::test {

QString S3TestServer::start(const QString& program, const QString& bucket)
{
    if (!QFile::exists(program))
        return u"s3rver is not installed (scripts/setup)"_s;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system pick a free one, which is why the real port has to be read back.
    m_process.start(u"node"_s,
        { u"--openssl-legacy-provider"_s, program, u"-d"_s, m_data.path(), u"-a"_s, u"127.0.0.1"_s, u"-p"_s, u"0"_s,
            u"--configure-bucket"_s, bucket });
    if (!m_process.waitForStarted(10000))
        return u"node could not be started"_s;
    static const QRegularExpression listening(u"listening on [^:]+:(\\d+)"_s);
    QByteArray output;
    // The line may arrive in pieces, so the output is gathered before matching. The 15 seconds
    // apply to each wait, not to the whole start.
    while (m_process.waitForReadyRead(15000)) {
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return QString();
        }
    }
    return u"s3rver did not start: "_s + QString::fromUtf8(output);
}

S3TestServer::~S3TestServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asks first and kills after five seconds; the last wait collects the killed process.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl S3TestServer::endpoint() const
{
    return QUrl(u"http://127.0.0.1:"_s + QString::number(m_port));
}

} // namespace velkani::test

namespace velkani::test {

QString S3TestServer::takeRequestLog()
{
    // s3rver writes a request's line after its answer went out: read until
    // it has been quiet for a moment.
    QByteArray lines = m_process.readAllStandardOutput();
    while (m_process.waitForReadyRead(300))
        lines += m_process.readAllStandardOutput();
    return QString::fromUtf8(lines);
}

} // namespace velkani::test
