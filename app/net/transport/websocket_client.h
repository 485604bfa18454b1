#pragma once

// An RFC 6455 WebSocket client over a connection of our own HTTP client (so
// the relay's connection factory applies to the handshake), with framing by
// wslay. Messages arrive whole (fragments are joined); pings are answered.
// A refused handshake fails with "connection was not upgraded to websocket,
// status code: NNN".

#include "app/net/transport/http_client.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace velkani {

class WebSocketClient : public QObject {
    Q_OBJECT
public:
    ~WebSocketClient() override;

    // Opens a WebSocket to a "ws" or "wss" URL through `client`; `timeout`
    // bounds the handshake.
    static QCoro::Task<std::unique_ptr<WebSocketClient>> connect(HttpClient& client, QUrl url, HttpHeaders headers = {},
        std::chrono::milliseconds timeout = net_limits::kConnect);

    // Each send answers whether the message was queued and the connection is
    // still open: false once a close was queued or received, after the
    // connection ended, for a ping payload over 125 bytes or a close reason
    // over 123, and when writing failed (then `failed` and `closed` came first).
    bool sendText(const QString& text);
    bool sendBinary(const QByteArray& data);
    bool ping(const QByteArray& payload = {});
    // Starts the closing handshake; `closed` follows when it ends.
    bool close(quint16 code = 1000, const QByteArray& reason = {});
    // Drops the connection without a closing handshake.
    void abort();
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& data);
    void pongReceived(const QByteArray& payload);
    // The peer's close code and reason (1006 when the connection just ended).
    void closed(quint16 code, const QString& reason);
    // A transport or framing failure (the connection is gone afterwards).
    void failed(const QString& error);

private:
    WebSocketClient(SocketPtr socket, QByteArray leftover);
    struct Wslay;
    void pump();
    bool queue(quint8 opcode, const QByteArray& payload);
    // Pumps what was queued; whether the connection is still open afterwards.
    bool flush();
    void finish(quint16 code, const QString& reason);

    SocketPtr m_socket;
    QByteArray m_inbox;
    QString m_closeReason;
    std::unique_ptr<Wslay> m_wslay;
    bool m_open = true;
    bool m_pumping = false;
};

} // namespace velkani
