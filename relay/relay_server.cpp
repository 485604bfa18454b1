/*
 * Accepts HTTP and WebSocket clients on the same listening ports and answers them from route
 * tables. Each admitted socket gets a Connection; handle runs a request past the hooks, dispatches
 * it and sends the response back through that Connection, while upgrade passes the bare socket to
 * a QWebSocketServer, and openWebSocket pairs the finished WebSocket with its request again.
 * Connection counts, pending upgrades, the anonymous budget and the log are shared by these paths
 * without locks, so calls must stay on the object's thread.
 */
#include "relay/relay_server.h"

#include "relay/log_redaction.h"
#include "relay/relay_connection.h"
#include "relay/relay_db.h"

#include <QDateTime>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <memory>
#include <utility>

#include <sys/resource.h>

namespace velkani::relay {
namespace {

constexpr int kListenBacklog = 1024;

// Only a coarse class goes into the log, not the exception's text: a JSON parse error, for one,
// can quote the input it failed on.
const char* failureKind(const std::exception& failure)
{
    if (dynamic_cast<const RelayDbError*>(&failure))
        return "database";
    if (dynamic_cast<const Json::exception*>(&failure))
        return "json";
    return "exception";
}

} // namespace

RelayServer::RelayServer(QObject* parent)
    : QObject(parent),
      m_wsServer(std::make_unique<QWebSocketServer>(QStringLiteral("velkani-relay"), QWebSocketServer::NonSecureMode))
{
    // The budget and the log hold their own copies of their limits, so the defaults have to be
    // pushed to them once.
    setLimits(m_limits);
    connect(m_wsServer.get(), &QWebSocketServer::newConnection, this, &RelayServer::openWebSocket);
}

RelayServer::~RelayServer()
{
    close();
    // Sockets it still holds end now, while the counts they leave are still here.
    m_wsServer.reset();
}

// Returns the port actually bound, which matters when port 0 lets the system choose, or 0 on
// failure. It can be called several times; each success adds another listener.
quint16 RelayServer::listen(const QHostAddress& address, quint16 port, std::optional<TlsIdentity> tls)
{
    QTcpServer* server = nullptr;
    if (tls) {
        auto* ssl = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(tls->certificate);
        // The chain is sent in this order, so the server's own certificate must come first and the
        // intermediates after it.
        config.setLocalCertificateChain(QList<QSslCertificate> { tls->certificate } + tls->chain);
        config.setPrivateKey(tls->key);
        // Clients are not asked for a certificate of their own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(config);
        // Answer only once the handshake is done; a failed handshake just closes.
        connect(ssl, &QSslServer::errorOccurred, this,
            [](QSslSocket* socket, QAbstractSocket::SocketError) { socket->deleteLater(); });
        server = ssl;
    } else {
        server = new QTcpServer(this);
    }
    // Room for a burst of connects: a full backlog drops new clients' SYNs,
    // and each then waits a second for its retry, signed in or not.
    server->setListenBacklogSize(kListenBacklog);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    // With TLS this signal comes after the handshake, whereas newConnection would already fire
    // before it.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { accept(server); });
    m_servers.push_back(server);
    return server->serverPort();
}

// Stops new connections only; those already accepted stay open.
void RelayServer::close()
{
    for (QTcpServer* server : m_servers)
        server->close();
}

void RelayServer::accept(QTcpServer* server)
{
    // One signal may stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        if (!admits(address)) {
            // Closed before anything is read: a refused client costs no buffer.
            write(Json { { "kind", "connection_refused" } });
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        ++m_connectionsByAddress[address];
        // The socket lives on inside the WebSocket after an upgrade, so its
        // end (whichever of its close or its deletion comes first) is the connection's.
        const auto counted = std::make_shared<bool>(true);
        // Both signals below get a copy of this lambda, but the copies share one flag, so the
        // second call returns without counting down again. Dropping an address at zero keeps the
        // map from growing with every client ever seen.
        const auto release = [this, address, counted] {
            if (!std::exchange(*counted, false))
                return;
            --m_connections;
            if (--m_connectionsByAddress[address] <= 0)
                m_connectionsByAddress.erase(address);
        };
        connect(socket, &QAbstractSocket::disconnected, this, release);
        connect(socket, &QObject::destroyed, this, release);
        new Connection(this, socket);
    }
}

// Asked before the new socket is counted: with a cap of 256, an address holding 255 connections
// gets one more and the next is refused.
bool RelayServer::admits(const QString& address) const
{
    if (m_connections >= connectionCap())
        return false;
    const auto it = m_connectionsByAddress.find(address);
    return it == m_connectionsByAddress.end() || it->second < m_limits.maxConnectionsPerAddress;
}

// The smaller of the configured total and what the descriptor limit leaves: a soft limit of 1024
// gives 1024 - 64 = 960, below the default 4096. A limit of 64 or less still gives 1, which also
// avoids an unsigned wrap. It is read anew for each client, so a changed limit takes effect at
// once.
int RelayServer::connectionCap() const
{
    // The database, the log, listening sockets and Qt's own descriptors.
    constexpr rlim_t kReservedDescriptors = 64;
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return m_limits.maxConnections;
    const rlim_t room = files.rlim_cur > kReservedDescriptors ? files.rlim_cur - kReservedDescriptors : 1;
    return int(std::min<rlim_t>(rlim_t(m_limits.maxConnections), room));
}

void RelayServer::setSignedIn(std::function<bool(const RelayRequest& head)> signedIn)
{
    m_signedIn = std::move(signedIn);
}

// WebSockets that are already open keep the frame size, message size and idle time they were
// opened with.
void RelayServer::setLimits(const RelayLimits& limits)
{
    m_limits = limits;
    m_anonymousBudget.setRate(limits.anonymousBytesPerSecond, limits.anonymousBurstBytes);
    m_log.setCaps(limits.logLines, limits.logBytes);
}

// Registering the same method and path again replaces the earlier handler.
void RelayServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes[{ method, path }] = std::move(handler);
}

// Looked up by the request's exact path, so a limit set on a prefix does not cover the paths below
// it. It can only lower the general body limit, since bodyLimitFor takes the smaller of the two.
void RelayServer::limitBody(const QByteArray& method, const QString& path, qint64 maxBytes)
{
    m_bodyLimits[{ method, path }] = maxBytes;
}

// Gives the largest body to accept, or nothing when the address has used up its anonymous budget.
// A negative `declared` means the length is unknown. With the default limits, an anonymous
// 15000-byte body costs 8192 + 15000 = 23192, and a chunked one on a route without its own limit
// costs 8192 + 2097152 = 2105344.
std::optional<qint64> RelayServer::bodyLimitFor(const RelayRequest& head, const QString& peer, qint64 declared)
{
    const auto route = m_bodyLimits.find({ head.method, head.path });
    qint64 limit = route == m_bodyLimits.end() ? m_limits.maxBodyBytes : std::min(m_limits.maxBodyBytes, route->second);
    // Without a callback nobody can be told apart, so every request keeps the ordinary limit and
    // the budget is not touched.
    if (!m_signedIn || signedIn(head))
        return limit;
    // A route with a limit of its own keeps it for anonymous clients even when it is above the
    // general anonymous cap.
    if (route == m_bodyLimits.end())
        limit = std::min(limit, m_limits.maxAnonymousBodyBytes);
    if (declared > limit)
        return limit; // refused unread by its size, at no cost
    // Undeclared (chunked), the body is charged as large as it may be.
    const qint64 cost = m_limits.anonymousRequestCost + (declared >= 0 ? declared : limit);
    if (!takeAnonymousBudget(peer, cost))
        return std::nullopt;
    return limit;
}

bool RelayServer::takeAnonymousBudget(const QString& peer, qint64 bytes)
{
    return m_anonymousBudget.take(peer, bytes, QDateTime::currentMSecsSinceEpoch());
}

bool RelayServer::signedIn(const RelayRequest& head) const
{
    // A credential whose account cannot be read (a damaged record) counts as none.
    try {
        return m_signedIn(head);
    } catch (const std::exception&) {
        return false;
    }
}

void RelayServer::routePrefix(const QByteArray& method, const QString& prefix, Handler handler)
{
    m_prefixRoutes[{ method, prefix }] = std::move(handler);
}

// An exact path wins over any prefix, and among prefixes the longest wins: "/a/b/c" goes to
// "/a/b/" rather than "/a/". An empty prefix is never chosen, because its length is not above 0.
const Handler* RelayServer::handlerFor(const RelayRequest& request) const
{
    if (const auto exact = m_routes.find({ request.method, request.path }); exact != m_routes.end())
        return &exact->second;
    const Handler* best = nullptr;
    qsizetype bestLength = 0;
    for (const auto& [key, handler] : m_prefixRoutes) {
        if (key.first == request.method && request.path.startsWith(key.second) && key.second.size() > bestLength) {
            best = &handler;
            bestLength = key.second.size();
        }
    }
    return best;
}

// An empty result tells dispatch that the path is unknown (404) rather than known under another
// method (405). A method can be found both by exact path and by prefix, hence the check for
// repeats; sorting keeps the header's order stable.
QByteArray RelayServer::allowedMethods(const QString& path) const
{
    QList<QByteArray> methods;
    for (const auto& [key, handler] : m_routes) {
        if (key.second == path)
            methods.append(key.first);
    }
    for (const auto& [key, handler] : m_prefixRoutes) {
        if (path.startsWith(key.second) && !methods.contains(key.first))
            methods.append(key.first);
    }
    std::sort(methods.begin(), methods.end());
    return methods.join(", ");
}

// Turns each outcome into a response. A handler's RequestRefused keeps its own status and text,
// while other standard exceptions are logged and answered with a fixed 500 body, so their details
// do not reach the client.
RelayResponse RelayServer::dispatch(const RelayRequest& request)
{
    const Handler* route = handlerFor(request);
    if (!route) {
        const QByteArray allowed = allowedMethods(request.path);
        if (allowed.isEmpty())
            return RelayResponse::json(404, Json { { "error", "not_found" } });
        RelayResponse refusal = RelayResponse::json(405, Json { { "error", "method_not_allowed" } });
        refusal.headers.emplace_back("allow", allowed);
        return refusal;
    }
    try {
        return (*route)(request);
    } catch (const RequestRefused& refused) {
        return RelayResponse::json(refused.status(), Json { { "error", refused.what() } });
    } catch (const std::exception& failure) {
        logFailure("http", request.path, failure);
    }
    return RelayResponse::json(500, Json { { "error", "internal" } });
}

void RelayServer::logFailure(const char* where, const QString& path, const std::exception& failure)
{
    write(Json { { "kind", "handler_failed" }, { "where", where }, { "path", path.toStdString() },
        { "failure", failureKind(failure) } });
}

void RelayServer::webSocket(const QString& path, WebSocketRoute route)
{
    m_wsRoutes[path] = std::move(route);
}

void RelayServer::addHook(Hook hook)
{
    m_hooks.push_back(std::move(hook));
}
void RelayServer::clearHooks()
{
    m_hooks.clear();
}

// Hooks are asked in the order they were added, and the first to return an action decides; later
// ones are not called for that request.
std::optional<HookAction> RelayServer::hookFor(const RelayRequest& request) const
{
    for (const Hook& hook : m_hooks) {
        if (auto action = hook(request))
            return action;
    }
    return std::nullopt;
}

void RelayServer::handle(Connection* connection, RelayRequest request)
{
    // Counted per method and path before the hooks run, so a hook can act on, say, the third
    // request to a path.
    request.count = ++m_counts[{ request.method, request.path }];
    Json line { { "kind", "http" }, { "method", request.method.toStdString() }, { "path", request.path.toStdString() },
        { "query", loggedQuery(request.query) }, { "port", request.localPort },
        { "address", request.localAddress.toString().toStdString() }, { "headers", loggedHeaders(request.headers) } };
    // Read now, since the connection may be gone by the time a delayed answer runs.
    const bool keepAlive = connection->keepAlive();
    const std::optional<HookAction> action = hookFor(request);
    QPointer<Connection> guard(connection);
    // The guard turns null if the connection is deleted during a delay or inside the handler. The
    // handler still runs and its line is still logged; only the response is dropped.
    const auto answer = [this, guard, keepAlive](RelayRequest req, Json logLine) {
        const RelayResponse response = dispatch(req);
        logLine["status"] = response.status;
        write(std::move(logLine));
        if (guard)
            guard->respond(response, keepAlive);
    };
    if (!action) {
        answer(std::move(request), std::move(line));
        return;
    }
    line["hook"] = int(action->kind);
    switch (action->kind) {
    case HookAction::Kind::answer:
        line["status"] = action->response.status;
        write(std::move(line));
        connection->respond(action->response, keepAlive);
        return;
    case HookAction::Kind::delay:
        // The handler itself runs after the delay, not just its response, so it sees the state of
        // that later moment. With the server as the timer's context, nothing fires after the
        // server is destroyed.
        QTimer::singleShot(
            action->delayMs, this, [answer, request = std::move(request), line = std::move(line)]() mutable {
                answer(std::move(request), std::move(line));
            });
        return;
    case HookAction::Kind::hold:
        // Logged without a status: no response is sent and the connection is not closed here.
        write(std::move(line));
        return;
    case HookAction::Kind::drop:
        write(std::move(line));
        connection->dropConnection();
        return;
    }
}

// Here `refusal` is the HTTP status to refuse with, and 0 means go ahead. An answering hook lends
// only its status, which replaces even a 404 for an unknown path; a delay hook has no effect on
// upgrades.
void RelayServer::upgrade(Connection* connection, RelayRequest request)
{
    Json line { { "kind", "ws_upgrade" }, { "path", request.path.toStdString() }, { "port", request.localPort },
        { "headers", loggedHeaders(request.headers) } };
    const auto route = m_wsRoutes.find(request.path);
    int refusal = route == m_wsRoutes.end() ? 404 : 0;
    const std::optional<HookAction> action = hookFor(request);
    if (action && action->kind == HookAction::Kind::answer)
        refusal = action->response.status;
    else if (action && action->kind == HookAction::Kind::drop) {
        write(std::move(line));
        connection->dropConnection();
        return;
    } else if (action && action->kind == HookAction::Kind::hold) {
        write(std::move(line));
        return;
    }
    if (refusal == 0) {
        try {
            // The route decides from the request alone, before any handshake: 0 lets it through,
            // another value is sent as the status.
            refusal = route->second.accept(request);
        } catch (const std::exception& failure) {
            logFailure("ws_upgrade", request.path, failure);
            refusal = 500;
        }
    }
    line["status"] = refusal == 0 ? 101 : refusal;
    write(std::move(line));
    if (refusal != 0) {
        connection->respond(RelayResponse::empty(refusal), false);
        return;
    }
    QTcpSocket* socket = connection->release();
    // The QWebSocket that comes out of the handshake carries no link to this request, so the
    // peer's address and port serve as the key. The entry must be in place before
    // handleConnection, as openWebSocket aborts a socket it cannot find here.
    const auto key = std::make_pair(socket->peerAddress().toString(), socket->peerPort());
    m_upgrading[key] = Upgrading { std::move(request), socket };
    // A handshake that never completes must not leave its request behind.
    connect(socket, &QObject::destroyed, this, [this, key] { m_upgrading.erase(key); });
    m_wsServer->handleConnection(socket);
    // The handshake bytes are already buffered: make the WebSocket server read them.
    QMetaObject::invokeMethod(
        socket, [socket] { Q_EMIT socket->readyRead(); }, Qt::QueuedConnection);
}

void RelayServer::openWebSocket()
{
    while (QWebSocket* ws = m_wsServer->nextPendingConnection()) {
        // The WebSocket server is the parent of what it hands out; from here on this object is.
        ws->setParent(this);
        ws->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxFrameBytes));
        ws->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxMessageBytes));
        watchIdle(ws);
        const auto key = std::make_pair(ws->peerAddress().toString(), ws->peerPort());
        const auto pending = m_upgrading.find(key);
        if (pending == m_upgrading.end()) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        RelayRequest request = std::move(pending->second.request);
        // The WebSocket does not own the socket it was made from: it goes with it.
        if (QTcpSocket* socket = pending->second.socket)
            connect(ws, &QObject::destroyed, socket, &QObject::deleteLater);
        // Erased only after the request and the socket pointer have been taken out of the entry.
        m_upgrading.erase(pending);
        const std::string path = request.path.toStdString();
        write(Json { { "kind", "ws_open" }, { "path", path } });
        // Connected before the route's opened callback runs. Qt calls slots in connection order,
        // so an incoming message is logged before a slot the callback connects directly sees it.
        connect(ws, &QWebSocket::textMessageReceived, this, [this, path](const QString& text) {
            write(Json { { "kind", "ws_frame" }, { "dir", "in" }, { "type", "text" }, { "path", path },
                { "size", text.toUtf8().size() }, { "text", loggedFrameText(text) } });
        });
        // Binary messages are logged by size only, never by content.
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, path](const QByteArray& data) {
            write(Json { { "kind", "ws_frame" }, { "dir", "in" }, { "type", "binary" }, { "path", path },
                { "size", data.size() } });
        });
        connect(ws, &QWebSocket::disconnected, this, [this, ws, path] {
            write(Json { { "kind", "ws_close" }, { "path", path }, { "code", int(ws->closeCode()) },
                { "reason", ws->closeReason().toStdString() } });
            // Deleting the WebSocket also deletes the TCP socket under it, through the connection
            // made above, and that socket's end gives its place in the connection counts back.
            ws->deleteLater();
        });
        const auto route = m_wsRoutes.find(request.path);
        // A route without an opened callback is allowed: its socket stays open and is only logged
        // and watched for idling.
        if (route == m_wsRoutes.end() || !route->second.opened)
            continue;
        try {
            route->second.opened(ws, request);
        } catch (const std::exception& failure) {
            logFailure("ws_open", request.path, failure);
            ws->abort();
        }
    }
}

// Outgoing messages reach the log only when sent through here or sendBinary. The size is in UTF-8
// bytes, not characters: a lone "é" counts as 2.
void RelayServer::sendText(QWebSocket* socket, const QString& text)
{
    write(Json { { "kind", "ws_frame" }, { "dir", "out" }, { "type", "text" }, { "size", text.toUtf8().size() },
        { "text", loggedFrameText(text) } });
    socket->sendTextMessage(text);
}

void RelayServer::sendBinary(QWebSocket* socket, const QByteArray& data)
{
    write(Json { { "kind", "ws_frame" }, { "dir", "out" }, { "type", "binary" }, { "size", data.size() } });
    socket->sendBinaryMessage(data);
}

void RelayServer::watchIdle(QWebSocket* ws)
{
    // A socket that sends nothing, not even a heartbeat, is closed.
    auto* idle = new QTimer(ws);
    idle->setSingleShot(true);
    idle->start(m_limits.idleMs);
    const auto restart = [idle] { idle->start(); };
    connect(ws, &QWebSocket::textFrameReceived, idle, restart);
    connect(ws, &QWebSocket::binaryFrameReceived, idle, restart);
    connect(ws, &QWebSocket::pong, idle, restart);
    connect(idle, &QTimer::timeout, ws, [this, ws] {
        write(Json { { "kind", "ws_timeout" }, { "path", ws->requestUrl().path().toStdString() } });
        ws->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("idle"));
    });
}

// The server's log lines all pass through here. Each needs a string "kind", which is read before
// the line is moved away. The signal follows the append, so a listener already finds the line in
// the log.
void RelayServer::write(Json line)
{
    const QString kind = qstr(line["kind"].get<std::string>());
    m_log.append(std::move(line));
    Q_EMIT logged(kind);
}

bool RelayServer::setLogFile(const QString& path)
{
    return m_log.setFile(path);
}

void RelayServer::addStandardRoutes()
{
    route("GET", QStringLiteral("/api/health"), [](const RelayRequest&) {
        return RelayResponse::json(200, Json { { "ok", true } });
    });
    route("GET", QStringLiteral("/robots.txt"),
        [](const RelayRequest&) { return RelayResponse::text(200, "User-agent: *\nDisallow:\n"); });
    route("GET", QStringLiteral("/generate_204"), [](const RelayRequest&) { return RelayResponse::empty(204); });
    // The address reported is the local one the client connected to, not the client's own.
    route("GET", QStringLiteral("/cdn-cgi/trace"), [](const RelayRequest& request) {
        return RelayResponse::text(200, "h=" + request.localAddress.toString().toUtf8() + "\nvisit_scheme=http\n");
    });
}

} // namespace velkani::relay
