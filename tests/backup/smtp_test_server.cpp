/*
 * Runs a Python mail server as a child process and shares a temporary folder with it. start() puts
 * the certificates there before it launches the script, and the readers open the folder's files
 * anew on each call, so they see what was written up to then.
 */
#include "tests/backup/smtp_test_server.h"

#include "app/util/json_parse.h"
#include "tests/backup/server_tools.h"
#include "tests/support/python_oracle.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {

QString SmtpTestServer::start(Mode mode)
{
    const QString certificates = makeTestCertificates(m_folder.path());
    if (!certificates.isEmpty())
        return certificates;
    const QString modeName = mode == Mode::starttls ? u"starttls"_s : mode == Mode::plain ? u"plain"_s : u"implicit"_s;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    const bool listening = startOnFreePort(m_process, m_port, [&](int port) {
        m_process.start(QStringLiteral(VELKANI_TEST_PYTHON3),
            { sourceDir() + u"/tests/backup/servers/smtp_test_server.py"_s, QString::number(port), modeName,
                m_folder.path(), QString::fromUtf16(kUser), QString::fromUtf16(kPassword) });
    });
    if (listening)
        return QString();
    // Gives a failing script up to two seconds to exit, so that its last output, stderr included
    // through the merged channels, can go into the error text.
    m_process.waitForFinished(2000);
    return u"the mail server did not start (python3-aiosmtpd, scripts/setup): "_s
        + QString::fromUtf8(m_process.readAll());
}

SmtpTestServer::~SmtpTestServer()
{
    stopServer(m_process);
}

QSslCertificate SmtpTestServer::caCertificate() const
{
    QFile file(m_folder.path() + u"/ca.pem"_s);
    return file.open(QIODevice::ReadOnly) ? QSslCertificate(file.readAll()) : QSslCertificate();
}

std::vector<Json> SmtpTestServer::events() const
{
    QFile file(m_folder.path() + u"/events.jsonl"_s);
    std::vector<Json> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The newline that ends the last line leaves an empty piece after the split, which is no JSON
    // and has to be skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            out.push_back(parseJson(line));
    }
    return out;
}

QByteArray SmtpTestServer::messageOf(const Json& event)
{
    // An event without "file" gives an empty path, which cannot be opened, so the result is empty
    // bytes.
    QFile file(qstr(event.value("file", std::string())));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace velkani::test
