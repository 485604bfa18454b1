#include "relay/relay_server.h"

#include "relay/relay_db.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <http_parser.h>

#include <algorithm>

namespace velkani::relay {
namespace {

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
    case 416:
        return "Range Not Satisfiable";
    case 426:
        return "Upgrade Required";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

const char* failureKind(const std::exception& failure)
{
    if (dynamic_cast<const RelayDbError*>(&failure))
        return "database";
    if (dynamic_cast<const Json::exception*>(&failure))
        return "json";
    return "exception";
}

Json headersJson(const std::map<QByteArray, QByteArray>& headers)
{
    Json out = Json::object();
    for (const auto& [name, value] : headers)
        out[name.toStdString()] = value.toStdString();
    return out;
}

} // namespace

// One accepted socket: parses requests with http_parser and answers them in
// order; hands a WebSocket upgrade to the WebSocket server untouched (the
// request is read inside a transaction and rolled back before the hand-off).
class RelayServer::Connection : public QObject {
public:
    Connection(RelayServer* server, QTcpSocket* socket) : QObject(server), m_server(server), m_socket(socket)
    {
        socket->setParent(this);
        reset();
        connect(socket, &QIODevice::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    }

    void respond(const RelayResponse& response, bool keepAlive)
    {
        if (!m_socket)
            return;
        QByteArray out
            = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "content-length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (!keepAlive)
            out += "connection: close\r\n";
        out += "\r\n" + response.body;
        m_socket->write(out);
        if (!keepAlive)
            m_socket->disconnectFromHost();
    }

    void dropConnection()
    {
        if (m_socket)
            m_socket->abort();
    }

    // Gives the socket, with the upgrade request unread, to the WebSocket server.
    QTcpSocket* release()
    {
        m_socket->rollbackTransaction();
        m_socket->disconnect(this);
        m_socket->setParent(nullptr);
        QTcpSocket* socket = std::exchange(m_socket, nullptr);
        deleteLater();
        return socket;
    }

    bool keepAlive() const { return m_keepAlive; }

private:
    void reset()
    {
        http_parser_init(&m_parser, HTTP_REQUEST);
        m_parser.data = this;
        m_request = RelayRequest {};
        m_url.clear();
        m_field.clear();
        m_value.clear();
        m_inValue = false;
        m_complete = false;
    }

    void onReadyRead()
    {
        while (m_socket && m_socket->bytesAvailable() > 0) {
            if (!m_socket->isTransactionStarted())
                m_socket->startTransaction();
            const QByteArray data = m_socket->read(64 * 1024);
            const size_t parsed = http_parser_execute(&m_parser, &settings(), data.constData(), size_t(data.size()));
            if (m_parser.upgrade) {
                finishRequest();
                return;
            }
            if (m_complete) {
                // Bytes after one request are dropped: clients here never pipeline.
                m_socket->commitTransaction();
                finishRequest();
                continue;
            }
            if (HTTP_PARSER_ERRNO(&m_parser) != HPE_OK || parsed != size_t(data.size())) {
                respond(RelayResponse::empty(400), false);
                return;
            }
        }
    }

    void finishRequest()
    {
        const QUrl url(QString::fromUtf8(m_url));
        m_request.method = http_method_str(http_method(m_parser.method));
        m_request.path = url.path();
        m_request.query = QUrlQuery(url);
        m_request.localAddress = m_socket->localAddress();
        m_request.localPort = m_socket->localPort();
        m_keepAlive = http_should_keep_alive(&m_parser) != 0;
        RelayRequest request = std::move(m_request);
        const bool upgrade = m_parser.upgrade != 0;
        reset();
        if (upgrade)
            m_server->upgrade(this, std::move(request));
        else
            m_server->handle(this, std::move(request));
    }

    static const http_parser_settings& settings()
    {
        static const http_parser_settings s = [] {
            http_parser_settings s {};
            s.on_url = [](http_parser* p, const char* at, size_t len) {
                self(p)->m_url.append(at, qsizetype(len));
                return 0;
            };
            s.on_header_field = [](http_parser* p, const char* at, size_t len) {
                Connection* c = self(p);
                if (c->m_inValue)
                    c->storeHeader();
                c->m_field.append(at, qsizetype(len));
                return 0;
            };
            s.on_header_value = [](http_parser* p, const char* at, size_t len) {
                self(p)->m_inValue = true;
                self(p)->m_value.append(at, qsizetype(len));
                return 0;
            };
            s.on_headers_complete = [](http_parser* p) {
                if (!self(p)->m_field.isEmpty())
                    self(p)->storeHeader();
                return 0;
            };
            s.on_body = [](http_parser* p, const char* at, size_t len) {
                self(p)->m_request.body.append(at, qsizetype(len));
                return 0;
            };
            s.on_message_complete = [](http_parser* p) {
                self(p)->m_complete = true;
                http_parser_pause(p, 1); // one request at a time
                return 0;
            };
            return s;
        }();
        return s;
    }
    static Connection* self(http_parser* p) { return static_cast<Connection*>(p->data); }

    void storeHeader()
    {
        m_request.headers[m_field.toLower()] = m_value.trimmed();
        m_field.clear();
        m_value.clear();
        m_inValue = false;
    }

    RelayServer* m_server;
    QTcpSocket* m_socket;
    http_parser m_parser {};
    RelayRequest m_request;
    QByteArray m_url, m_field, m_value;
    bool m_inValue = false;
    bool m_complete = false;
    bool m_keepAlive = true;
};

RelayServer::RelayServer(QObject* parent)
    : QObject(parent),
      m_wsServer(std::make_unique<QWebSocketServer>(QStringLiteral("velkani-relay"), QWebSocketServer::NonSecureMode))
{
    connect(m_wsServer.get(), &QWebSocketServer::newConnection, this, &RelayServer::openWebSocket);
}

RelayServer::~RelayServer()
{
    close();
}

quint16 RelayServer::listen(const QHostAddress& address, quint16 port, std::optional<TlsIdentity> tls)
{
    QTcpServer* server = nullptr;
    if (tls) {
        auto* ssl = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(tls->certificate);
        config.setLocalCertificateChain(QList<QSslCertificate> { tls->certificate } + tls->chain);
        config.setPrivateKey(tls->key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(config);
        // Answer only once the handshake is done; a failed handshake just closes.
        connect(ssl, &QSslServer::errorOccurred, this,
            [](QSslSocket* socket, QAbstractSocket::SocketError) { socket->deleteLater(); });
        server = ssl;
    } else {
        server = new QTcpServer(this);
    }
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { accept(server); });
    m_servers.push_back(server);
    return server->serverPort();
}

void RelayServer::close()
{
    for (QTcpServer* server : m_servers)
        server->close();
}

void RelayServer::accept(QTcpServer* server)
{
    while (QTcpSocket* socket = server->nextPendingConnection())
        new Connection(this, socket);
}

void RelayServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes[{ method, path }] = std::move(handler);
}

void RelayServer::routePrefix(const QByteArray& method, const QString& prefix, Handler handler)
{
    m_prefixRoutes[{ method, prefix }] = std::move(handler);
}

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
    request.count = ++m_counts[{ request.method, request.path }];
    Json line { { "kind", "http" }, { "method", request.method.toStdString() }, { "path", request.path.toStdString() },
        { "query", request.query.toString(QUrl::FullyEncoded).toStdString() }, { "port", request.localPort },
        { "address", request.localAddress.toString().toStdString() }, { "headers", headersJson(request.headers) } };
    const bool keepAlive = connection->keepAlive();
    const std::optional<HookAction> action = hookFor(request);
    QPointer<Connection> guard(connection);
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
        QTimer::singleShot(
            action->delayMs, this, [answer, request = std::move(request), line = std::move(line)]() mutable {
                answer(std::move(request), std::move(line));
            });
        return;
    case HookAction::Kind::hold:
        write(std::move(line));
        return;
    case HookAction::Kind::drop:
        write(std::move(line));
        connection->dropConnection();
        return;
    }
}

void RelayServer::upgrade(Connection* connection, RelayRequest request)
{
    Json line { { "kind", "ws_upgrade" }, { "path", request.path.toStdString() }, { "port", request.localPort },
        { "headers", headersJson(request.headers) } };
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
    m_upgrading[{ socket->peerAddress().toString(), socket->peerPort() }] = std::move(request);
    m_wsServer->handleConnection(socket);
    // The handshake bytes are already buffered: make the WebSocket server read them.
    QMetaObject::invokeMethod(
        socket, [socket] { Q_EMIT socket->readyRead(); }, Qt::QueuedConnection);
}

void RelayServer::openWebSocket()
{
    while (QWebSocket* ws = m_wsServer->nextPendingConnection()) {
        ws->setParent(this);
        const auto key = std::make_pair(ws->peerAddress().toString(), ws->peerPort());
        const auto pending = m_upgrading.find(key);
        if (pending == m_upgrading.end()) {
            ws->abort();
            ws->deleteLater();
            continue;
        }
        RelayRequest request = std::move(pending->second);
        m_upgrading.erase(pending);
        const std::string path = request.path.toStdString();
        write(Json { { "kind", "ws_open" }, { "path", path } });
        connect(ws, &QWebSocket::textMessageReceived, this, [this, path](const QString& text) {
            write(Json { { "kind", "ws_frame" }, { "dir", "in" }, { "type", "text" }, { "path", path },
                { "text", text.toStdString() } });
        });
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, path](const QByteArray& data) {
            write(Json { { "kind", "ws_frame" }, { "dir", "in" }, { "type", "binary" }, { "path", path },
                { "size", data.size() } });
        });
        connect(ws, &QWebSocket::disconnected, this, [this, ws, path] {
            write(Json { { "kind", "ws_close" }, { "path", path }, { "code", int(ws->closeCode()) },
                { "reason", ws->closeReason().toStdString() } });
            ws->deleteLater();
        });
        const auto route = m_wsRoutes.find(request.path);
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

void RelayServer::sendText(QWebSocket* socket, const QString& text)
{
    write(Json { { "kind", "ws_frame" }, { "dir", "out" }, { "type", "text" }, { "text", text.toStdString() } });
    socket->sendTextMessage(text);
}

void RelayServer::sendBinary(QWebSocket* socket, const QByteArray& data)
{
    write(Json { { "kind", "ws_frame" }, { "dir", "out" }, { "type", "binary" }, { "size", data.size() } });
    socket->sendBinaryMessage(data);
}

void RelayServer::write(Json line)
{
    line["t"] = QDateTime::currentMSecsSinceEpoch();
    if (!m_logFile.isEmpty()) {
        QFile file(m_logFile);
        if (file.open(QIODevice::Append | QIODevice::WriteOnly))
            file.write(QByteArray::fromStdString(line.dump()) + '\n');
    }
    const QString kind = qstr(line["kind"].get<std::string>());
    m_log.push_back(std::move(line));
    Q_EMIT logged(kind);
}

std::vector<Json> RelayServer::logOf(const QString& kind) const
{
    std::vector<Json> out;
    for (const Json& line : m_log) {
        if (line["kind"] == kind.toStdString())
            out.push_back(line);
    }
    return out;
}

void RelayServer::setLogFile(const QString& path)
{
    m_logFile = path;
}

void RelayServer::addStandardRoutes()
{
    route("GET", QStringLiteral("/api/health"), [](const RelayRequest&) {
        return RelayResponse::json(200, Json { { "ok", true } });
    });
    route("GET", QStringLiteral("/robots.txt"),
        [](const RelayRequest&) { return RelayResponse::text(200, "User-agent: *\nDisallow:\n"); });
    route("GET", QStringLiteral("/generate_204"), [](const RelayRequest&) { return RelayResponse::empty(204); });
    route("GET", QStringLiteral("/cdn-cgi/trace"), [](const RelayRequest& request) {
        return RelayResponse::text(200, "h=" + request.localAddress.toString().toUtf8() + "\nvisit_scheme=http\n");
    });
}

} // namespace velkani::relay
