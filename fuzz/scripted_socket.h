#pragma once

// A socket that plays the server from memory, so the HTTP and WebSocket
// clients run on a fuzzer's bytes without a network: what arrives is read
// back piece by piece (one read never spans two pieces), what the client
// writes is kept, and a responder may answer each write.

#include "app/net/transport/connection_factory.h"

#include <QByteArray>
#include <QTcpSocket>

#include <deque>
#include <functional>

namespace velkani::fuzz {

class ScriptedSocket final : public QTcpSocket {
public:
    // Told each write of the client; what it returns becomes readable
    // (without a readyRead, as the client checks for bytes after writing).
    using Responder = std::function<QByteArray(const QByteArray& written)>;

    explicit ScriptedSocket(Responder responder = {});

    // Bytes from the server: readable at once, announced with readyRead.
    void arrive(const QByteArray& bytes);
    // The server closed the connection.
    void hangUp() { disconnectFromHost(); }

    const QByteArray& written() const { return m_written; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    Responder m_responder;
    std::deque<QByteArray> m_pieces;
    QByteArray m_written;
};

// Hands out one prepared socket, for one request of an HttpClient.
class ScriptedConnectionFactory final : public ConnectionFactory {
public:
    explicit ScriptedConnectionFactory(ScriptedSocket* socket) : m_socket(socket) { }
    QCoro::Task<SocketPtr> connect(QUrl url, std::shared_ptr<Cancel> cancel) override;

private:
    ScriptedSocket* m_socket;
};

// `bytes` cut into pieces of `size` bytes (the last may be shorter); all of
// it as one piece when `size` is 0 or `bytes` is empty.
std::vector<QByteArray> piecesOf(const QByteArray& bytes, qsizetype size);

} // namespace velkani::fuzz
