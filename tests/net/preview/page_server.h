#pragma once

// A small HTTP/1.1 server on one loopback address for the link-preview
// tests: fixed answers per path, every request's head recorded. Each
// answer closes the connection; without a declared length the body simply
// ends there.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>

namespace velkani::test {

class PageServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        bool declareLength = true;
        QByteArray location; // for redirects
    };
    struct Request {
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
    };

    // Listens on `address`, any free port.
    explicit PageServer(const QHostAddress& address = QHostAddress::LocalHost);

    void answer(const QByteArray& path, Answer answer) { m_answers[path] = std::move(answer); }
    QString url(const QByteArray& path) const;
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QMap<QByteArray, Answer> m_answers;
    QMap<QTcpSocket*, QByteArray> m_heads; // what each connection sent so far
    QList<Request> m_requests;
};

} // namespace velkani::test
