#pragma once

// A WebSocket peer on loopback that does the opening handshake by hand and
// afterwards writes only the bytes a test gives it. It never answers a close,
// so a client that has started its closing handshake stays in it, which the
// local relay (Qt's WebSocket server) never lets a test see.

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace velkani::test {

class RawWebSocketPeer {
public:
    // One frame a client sent, unmasked.
    struct Frame {
        int connection; // 1 for the first upgraded connection
        int opcode;
        QByteArray payload;
    };

    RawWebSocketPeer();
    ~RawWebSocketPeer();

    quint16 port() const { return m_server.serverPort(); }
    // Connections whose upgrade was answered.
    int upgraded() const { return m_upgraded; }
    const std::vector<Frame>& framesIn() const { return m_framesIn; }

    // Bytes written on the newest upgraded connection.
    void sendRaw(const QByteArray& bytes);
    // One unmasked text frame of at most 64 KiB on the newest connection.
    void sendText(const QByteArray& utf8);

    // A text frame with RSV1 set, which no negotiated extension allows: a
    // protocol violation the client answers by starting its closing handshake.
    static QByteArray invalidFrame();

private:
    struct Connection;
    void onReadable(Connection& connection);

    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QTcpSocket* m_newest = nullptr;
    int m_upgraded = 0;
    std::vector<Frame> m_framesIn;
};

} // namespace velkani::test
