/*
 * Runs one relay connection as a small state machine driven by socket and timer signals.
 * onReadyRead() takes bytes from nextBytes(), feeds them to the parser and moves the phase through
 * head and body; finishRequest() passes a complete request to the server, and respond() writes the
 * answer, then either returns to idle or closes. While the phase is answer the read loop stands
 * still, which keeps answers in request order. After release() the socket pointer is null, so the
 * loop, the timer handlers and respond() test it first.
 */
#include "relay/relay_connection.h"

#include <QTcpSocket>

namespace velkani::relay {
namespace {

// One read's worth; a head never needs more than its limit at once.
constexpr qint64 kReadChunk = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // A status missing from the table still gets a phrase, so 418 would go out as "HTTP/1.1 418
    // Status".
    default:
        return "Status";
    }
}

} // namespace

// The limit callback captures the peer address as a string now, so it stays the same for every
// request on this connection.
RelayServer::Connection::Connection(RelayServer* server, QTcpSocket* socket)
    : QObject(server), m_server(server), m_socket(socket),
      m_parser(server->m_limits,
          [server, peer = socket->peerAddress().toString()](
              const RelayRequest& head, qint64 declared) { return server->bodyLimitFor(head, peer, declared); })
{
    socket->setParent(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Connection::onTimeout);
    connect(&m_stallTimer, &QTimer::timeout, this, &Connection::onStallCheck);
    connect(socket, &QIODevice::readyRead, this, &Connection::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    // The phase starts out as answer, so this is a real change and starts the idle timer; enter()
    // ignores a phase that is already set.
    enter(Phase::idle);
}

void RelayServer::Connection::respond(const RelayResponse& response, bool keepAlive)
{
    if (!m_socket)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "content-length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!keepAlive)
        out += "connection: close\r\n";
    out += "\r\n" + response.body;
    m_socket->write(out);
    // disconnectFromHost() lets the written answer drain before closing, and the disconnected
    // signal then deletes this object.
    if (!keepAlive) {
        // Nothing more is read: the rest of a refused body is never looked at.
        enter(Phase::answer);
        m_socket->disconnectFromHost();
        return;
    }
    // Idle comes before the queued call because the read loop does nothing while the phase is
    // answer. The call is queued, not direct, since respond() may be running inside onReadyRead()
    // already, and it is needed because bytes that arrived earlier bring no new readyRead.
    enter(Phase::idle);
    // What came while the answer was pending is the next request.
    if (!m_pipelined.isEmpty() || m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &Connection::onReadyRead, Qt::QueuedConnection);
}

// Unlike the close in respond(), abort() discards whatever is still unsent.
void RelayServer::Connection::dropConnection()
{
    if (m_socket)
        m_socket->abort();
}

// Rolling back makes the bytes read since the transaction began readable again. The signals and
// the parent must be detached before deleteLater(), or this object would go on reading the socket
// and would destroy it along with itself. The caller owns the socket returned.
QTcpSocket* RelayServer::Connection::release()
{
    m_timer.stop();
    m_socket->rollbackTransaction();
    m_socket->disconnect(this);
    m_socket->setParent(nullptr);
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    deleteLater();
    return socket;
}

void RelayServer::Connection::enter(Phase phase)
{
    // Repeated reads within one phase do not restart its timer, so headMs and bodyMs limit the
    // whole head or body, not the gap between two reads.
    if (phase == m_phase)
        return;
    m_phase = phase;
    const RelayLimits& limits = m_server->m_limits;
    m_stallTimer.stop();
    switch (phase) {
    case Phase::idle:
        m_timer.start(limits.idleMs);
        break;
    case Phase::head:
        m_timer.start(limits.headMs);
        break;
    case Phase::body:
        m_timer.start(limits.bodyMs);
        m_bodyBytesSinceCheck = 0;
        m_stallTimer.start(limits.bodyStallMs);
        break;
    case Phase::answer:
        m_timer.stop();
        break;
    }
}

void RelayServer::Connection::onTimeout()
{
    if (!m_socket)
        return;
    const char* phase = m_phase == Phase::idle ? "idle" : m_phase == Phase::head ? "head" : "body";
    m_server->write(Json { { "kind", "http_timeout" }, { "phase", phase } });
    // An idle connection has no request to answer, so it is closed without a 408.
    if (m_phase == Phase::idle) {
        m_socket->disconnectFromHost();
        return;
    }
    respond(RelayResponse::json(408, Json { { "error", "timeout" } }), false);
}

void RelayServer::Connection::onStallCheck()
{
    if (!m_socket || m_phase != Phase::body)
        return;
    // The stall timer repeats, so each interval must bring its own minimum. With a minimum of 1000
    // bytes, 1500 in one interval and 400 in the next end in a 408 at the second check.
    if (m_bodyBytesSinceCheck >= m_server->m_limits.minBodyBytesPerStall) {
        m_bodyBytesSinceCheck = 0;
        return;
    }
    m_server->write(Json { { "kind", "http_timeout" }, { "phase", "body_stall" } });
    respond(RelayResponse::json(408, Json { { "error", "timeout" } }), false);
}

void RelayServer::Connection::refuse(int status)
{
    Json body { { "error",
        status == 413       ? "too_large"
            : status == 429 ? "rate_limited"
            : status == 431 ? "head_too_large"
                            : "bad_request" } };
    // Tells the client which limit applied to this request, as the parser holds it.
    if (status == 413)
        body["max_bytes"] = m_parser.bodyLimit();
    m_server->write(Json { { "kind", "http_refused" }, { "status", status } });
    respond(RelayResponse::json(status, body), false);
}

QByteArray RelayServer::Connection::nextBytes()
{
    // Leftover bytes go first to keep the stream in order. They have already left the socket, so
    // no transaction covers them.
    if (!m_pipelined.isEmpty())
        return std::exchange(m_pipelined, QByteArray());
    // A request is read inside a transaction until its head shows it is no upgrade.
    if (!m_parser.started())
        m_socket->startTransaction();
    return m_socket->read(kReadChunk);
}

void RelayServer::Connection::onReadyRead()
{
    while (m_socket && m_phase != Phase::answer && (!m_pipelined.isEmpty() || m_socket->bytesAvailable() > 0)) {
        const QByteArray data = nextBytes();
        const size_t used = m_parser.feed(data.constData(), size_t(data.size()));
        // A refusal ends the connection, so the bytes held for a rollback are let go first.
        if (m_parser.refusal()) {
            if (m_socket->isTransactionStarted())
                m_socket->commitTransaction();
            refuse(m_parser.refusal());
            return;
        }
        if (m_parser.headComplete() && !m_parser.upgrade() && m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        // Tested before enter() below, so only bytes read after the body phase began are counted.
        if (m_phase == Phase::body)
            m_bodyBytesSinceCheck += qint64(used);
        if (m_parser.complete()) {
            // What follows is the next request, read once this one is answered.
            m_pipelined = data.sliced(qsizetype(used));
            // The server may answer or release the socket before this returns, so the loop
            // condition looks at socket and phase again. Of 300 bytes read with 180 used, the
            // other 120 wait in m_pipelined.
            finishRequest();
            continue;
        }
        enter(m_parser.headComplete() ? Phase::body : Phase::head);
    }
}

void RelayServer::Connection::finishRequest()
{
    const bool upgrade = m_parser.upgrade();
    RelayRequest request = m_parser.take();
    request.localAddress = m_socket->localAddress();
    request.localPort = m_socket->localPort();
    request.peerAddress = m_socket->peerAddress();
    // Set before the hand-over: it stops both timers while the server works, and a later respond()
    // can then change the phase back to idle.
    enter(Phase::answer);
    // An upgrade behind another request was not read inside a transaction of
    // its own: the WebSocket server could not read it again.
    if (upgrade && !m_socket->isTransactionStarted()) {
        refuse(400);
        return;
    }
    if (upgrade)
        m_server->upgrade(this, std::move(request));
    else
        m_server->handle(this, std::move(request));
}

} // namespace velkani::relay
