/*
 * Serves canned HTTP answers from the Qt event loop of the test itself. Every accepted socket
 * feeds serve(), which gathers bytes per connection until the blank line that ends the headers,
 * then records the request, writes the answer and closes. Answers are looked up once the head is
 * complete, so a test must set them before that moment and keep the event loop running.
 */
#include "tests/net/preview/page_server.h"

#include <QTcpSocket>

namespace velkani::test {

PageServer::PageServer(const QHostAddress& address)
{
    m_server.listen(address, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString PageServer::url(const QByteArray& path) const
{
    return QStringLiteral("http://%1:%2%3")
        .arg(m_server.serverAddress().toString())
        .arg(m_server.serverPort())
        .arg(QString::fromLatin1(path));
}

void PageServer::serve(QTcpSocket* socket)
{
    QByteArray& head = m_heads[socket];
    head += socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = head.left(end).split('\n');
    // The lines are already copied out; head refers into m_heads and must not be touched after
    // this removal.
    m_heads.remove(socket);
    Request request;
    request.path = lines.value(0).split(' ').value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    m_requests.append(request);

    // The path is matched exactly as it was sent, query included, and an unknown path gets the
    // 404.
    const Answer answer = m_answers.value(request.path, Answer { 404, "text/plain", "missing" });
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nConnection: close\r\n";
    response += "Content-Type: " + answer.contentType + "\r\n";
    if (answer.declareLength)
        response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (!answer.location.isEmpty())
        response += "Location: " + answer.location + "\r\n";
    socket->write(response + "\r\n" + answer.body);
    socket->disconnectFromHost();
}

} // namespace velkani::test
