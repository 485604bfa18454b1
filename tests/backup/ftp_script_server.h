#pragma once

// A plain FTP server on loopback that answers from a script: each command
// verb has a reply line (the defaults of a willing server, overridden per
// case), the data connection is passive on a port of its own, and the
// commands it received and the connections it saw are kept. It runs on
// the test's event loop, so the lines a real server would send can be
// replayed exactly, malformed ones included.

#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <memory>

namespace velkani::test {

class FtpScriptServer {
public:
    // `answers`: verb -> reply, where "NLST" and "STOR" name the reply that
    // opens the transfer and "NLST done" and "STOR done" the one after it.
    FtpScriptServer(QByteArray greeting, std::map<QString, QByteArray> answers, QByteArray listing = {});

    int port() const { return m_control.serverPort(); }
    const QStringList& commands() const { return m_commands; }
    int connections() const { return m_connections; }

private:
    void _answer(const QString& line);
    QByteArray _reply(const QString& verb) const;
    void _send(const QByteArray& reply);

    QTcpServer m_control;
    QTcpServer m_passive;
    std::unique_ptr<QTcpSocket> m_client;
    std::unique_ptr<QTcpSocket> m_data;
    QByteArray m_pending;
    QByteArray m_greeting;
    std::map<QString, QByteArray> m_answers;
    QByteArray m_listing;
    qint64 m_stored = 0;
    QStringList m_commands;
    int m_connections = 0;
};

} // namespace velkani::test
