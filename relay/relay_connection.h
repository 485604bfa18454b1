#pragma once

// One accepted HTTP connection of the relay: reads requests through
// HttpRequestParser and answers them in order, pipelined ones included (the
// next is read only once the one before is answered), refuses what is over
// a limit, and closes a connection left idle, or a head or body that comes
// too slowly, at its time limit. A WebSocket upgrade is handed to the
// WebSocket server untouched: its request is read inside a socket
// transaction, rolled back before the hand-off.

#include "relay/http_request_parser.h"
#include "relay/relay_server.h"

#include <QTimer>

namespace velkani::relay {

class RelayServer::Connection : public QObject {
public:
    Connection(RelayServer* server, QTcpSocket* socket);

    void respond(const RelayResponse& response, bool keepAlive);
    void dropConnection();
    // Gives the socket, with the upgrade request unread, to the WebSocket server.
    QTcpSocket* release();
    bool keepAlive() const { return m_parser.keepAlive(); }

private:
    // What the connection waits for, each with its own time limit.
    enum class Phase { idle, head, body, answer };

    void onReadyRead();
    void enter(Phase phase);
    void onTimeout();
    // A body that came too slowly since the last check is closed.
    void onStallCheck();
    void refuse(int status);
    void finishRequest();
    // The bytes to parse next: what followed the last request, else a read.
    QByteArray nextBytes();

    RelayServer* m_server;
    QTcpSocket* m_socket;
    HttpRequestParser m_parser;
    QTimer m_timer;
    QTimer m_stallTimer;
    QByteArray m_pipelined; // read after the end of the request being answered
    qint64 m_bodyBytesSinceCheck = 0;
    Phase m_phase = Phase::answer;
};

} // namespace velkani::relay
