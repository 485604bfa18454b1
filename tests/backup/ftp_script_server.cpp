/*
 * Plays a scripted FTP server on the event loop of its thread. Bytes from the control connection
 * are cut into lines, and _answer() records a line, picks its reply and sends it. For NLST and
 * STOR with a 1xx reply it then takes the connection made to the passive listener, moves the data
 * and sends the closing reply kept under "<verb> done". The bytes counted in a STOR are what a
 * later SIZE reports by default, so uploads are measured without being stored.
 */
#include "tests/backup/ftp_script_server.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

FtpScriptServer::FtpScriptServer(QByteArray greeting, std::map<QString, QByteArray> answers, QByteArray listing)
    : m_greeting(std::move(greeting)), m_answers(std::move(answers)), m_listing(std::move(listing))
{
    m_control.listen(QHostAddress::LocalHost, 0);
    m_passive.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_control, &QTcpServer::newConnection, [this] {
        ++m_connections;
        m_client.reset(m_control.nextPendingConnection());
        QObject::connect(m_client.get(), &QTcpSocket::readyRead, [this] {
            m_pending += m_client->readAll();
            // TCP keeps no line borders: one read may hold two commands or half of one. "TYPE
            // I\r\nEP" answers the first and leaves "EP" for the next read.
            for (qsizetype end = m_pending.indexOf("\r\n"); end >= 0; end = m_pending.indexOf("\r\n")) {
                const QString line = QString::fromUtf8(m_pending.left(end));
                m_pending.remove(0, end + 2);
                _answer(line);
            }
        });
        // Sent as given, unlike the answers, to which _send() adds the line end; a greeting must
        // bring its own "\r\n".
        m_client->write(m_greeting);
    });
}

QByteArray FtpScriptServer::_reply(const QString& verb) const
{
    // The script wins over the willing defaults, and a verb found in neither gets 502.
    const auto it = m_answers.find(verb);
    if (it != m_answers.end())
        return it->second;
    static const std::map<QString, QByteArray> willing { { u"USER"_s, "331 Password."_ba }, { u"PASS"_s, "230 In."_ba },
        { u"TYPE"_s, "200 Binary."_ba }, { u"MKD"_s, "257 Made."_ba }, { u"NLST"_s, "150 Listing."_ba },
        { u"NLST done"_s, "226 Listed."_ba }, { u"STOR"_s, "150 Send."_ba }, { u"STOR done"_s, "226 Stored."_ba },
        { u"RETR"_s, "150 Sending."_ba }, { u"RNFR"_s, "350 Next."_ba }, { u"RNTO"_s, "250 Renamed."_ba },
        { u"DELE"_s, "250 Deleted."_ba }, { u"QUIT"_s, "221 Bye."_ba } };
    const auto known = willing.find(verb);
    return known == willing.end() ? "502 Not here."_ba : known->second;
}

void FtpScriptServer::_send(const QByteArray& reply)
{
    m_client->write(reply + "\r\n");
}

void FtpScriptServer::_answer(const QString& line)
{
    m_commands.append(line);
    const QString verb = line.section(u' ', 0, 0);
    const int port = m_passive.serverPort();
    if (verb == u"EPSV" && !m_answers.contains(verb))
        return _send("229 Extended (|||"_ba + QByteArray::number(port) + "|)");
    // The address named is not the server's: the client must not use it.
    if (verb == u"PASV" && !m_answers.contains(verb))
        return _send(
            "227 Passive (10,0,0,5,"_ba + QByteArray::number(port / 256) + ',' + QByteArray::number(port % 256) + ")");
    if (verb == u"SIZE" && !m_answers.contains(verb))
        return _send("213 "_ba + QByteArray::number(m_stored));
    const QByteArray reply = _reply(verb);
    _send(reply);
    if ((verb != u"NLST" && verb != u"STOR") || !reply.startsWith('1'))
        return;
    // The client may have connected before it sent the command; if not, this blocks for up to five
    // seconds.
    if (!m_passive.hasPendingConnections())
        m_passive.waitForNewConnection(5000);
    m_data.reset(m_passive.nextPendingConnection());
    if (!m_data)
        return;
    const QByteArray done = _reply(verb + u" done"_s);
    if (verb == u"NLST") {
        m_data->write(m_listing);
        m_data->disconnectFromHost();
        _send(done);
        return;
    }
    m_stored = 0;
    QObject::connect(m_data.get(), &QTcpSocket::readyRead, [this] { m_stored += m_data->readAll().size(); });
    QObject::connect(m_data.get(), &QTcpSocket::disconnected, [this, done] {
        // Bytes still buffered at the close are counted before the closing reply goes out, so a
        // SIZE that follows it sees the full count.
        m_stored += m_data->readAll().size();
        _send(done);
    });
}

} // namespace velkani::test
