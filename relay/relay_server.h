#pragma once

// The local relay server: the stand-in for the relay service on loopback for
// tests and the local run. HTTP/1.1 and WebSocket share each listening port,
// plain or TLS; one server may listen on several addresses (each with its
// own certificate). Every request and frame is written to a JSON-lines log,
// without secrets (log_redaction.h). Sizes and times are bounded by its
// limits (relay_limits.h), connections by caps per client address and in all.
// Routes are added by method and exact path, or by path prefix; test hooks
// may answer, delay, hold or drop any request, WebSocket upgrades included.

#include "relay/anonymous_budget.h"
#include "relay/relay_limits.h"
#include "relay/relay_log.h"
#include "relay/relay_types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace velkani::relay {

struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;
    QList<QSslCertificate> chain; // intermediates, if any
};

using Handler = std::function<RelayResponse(const RelayRequest&)>;
// A hook sees every request first; none lets it through.
using Hook = std::function<std::optional<HookAction>(const RelayRequest&)>;

struct WebSocketRoute {
    // 0 accepts the upgrade; any other value is the refusal status.
    std::function<int(const RelayRequest&)> accept = [](const RelayRequest&) { return 0; };
    // Runs once the socket is open; the server owns the socket.
    std::function<void(QWebSocket*, const RelayRequest&)> opened;
};

class RelayServer : public QObject {
    Q_OBJECT
public:
    explicit RelayServer(QObject* parent = nullptr);
    ~RelayServer() override;

    // Listens on `address`; port 0 takes a free one. Returns the port, 0 on failure.
    quint16 listen(const QHostAddress& address, quint16 port = 0, std::optional<TlsIdentity> tls = std::nullopt);
    void close();

    // Sizes apply to connections and sockets opened from now on, time limits
    // from each connection's next wait, the log's caps at once.
    void setLimits(const RelayLimits& limits);
    const RelayLimits& limits() const { return m_limits; }

    void route(const QByteArray& method, const QString& path, Handler handler);
    // A body limit below the server's for one route; a larger body is refused unread.
    void limitBody(const QByteArray& method, const QString& path, qint64 maxBytes);
    // The largest body a request of this head may carry: the route's limit,
    // or for a request that is not signed in to a route without one the
    // anonymous limit. None when an anonymous request of `declared` bytes
    // (-1: not declared) from `peer` is over that address's budget; it is
    // otherwise drawn on.
    std::optional<qint64> bodyLimitFor(const RelayRequest& head, const QString& peer, qint64 declared);
    // Takes `bytes` from the anonymous budget of the client address `peer`;
    // false, taking nothing, when it holds less.
    bool takeAnonymousBudget(const QString& peer, qint64 bytes);
    // Tells a signed-in request (its credentials name an account) from an
    // anonymous one; until set, every request counts as signed in.
    void setSignedIn(std::function<bool(const RelayRequest& head)> signedIn);
    // Answers every path under `prefix` (which ends in "/") that has no exact
    // route; the longest matching prefix wins.
    void routePrefix(const QByteArray& method, const QString& prefix, Handler handler);
    void webSocket(const QString& path, WebSocketRoute route);
    // Hooks run in the order added; the first that acts wins.
    void addHook(Hook hook);
    void clearHooks();

    // Sends a frame and logs it.
    void sendText(QWebSocket* socket, const QString& text);
    void sendBinary(QWebSocket* socket, const QByteArray& data);

    // The newest logged lines, oldest first, within the log caps; every line
    // is also appended to the file when set.
    const std::deque<Json>& log() const { return m_log.lines(); }
    std::vector<Json> logOf(const QString& kind) const { return m_log.linesOf(kind); }
    // False when the file cannot be opened for appending.
    bool setLogFile(const QString& path);
    // Logs one line for a handler that threw: where, the path and the kind of
    // failure, never its message (it may quote a body).
    void logFailure(const char* where, const QString& path, const std::exception& failure);

    // The routes of a plain relay: health and the static probe paths.
    void addStandardRoutes();

    // The route's answer to a request, without hooks and without a log line:
    // a refusal or a failure of the handler becomes an error answer.
    RelayResponse dispatch(const RelayRequest& request);

Q_SIGNALS:
    void logged(const QString& kind);

private:
    class Connection;
    friend class Connection;

    void accept(QTcpServer* server);
    // Whether one more connection from `address` stays within the caps.
    bool admits(const QString& address) const;
    // The global cap, held below the process's descriptor limit.
    int connectionCap() const;
    bool signedIn(const RelayRequest& head) const;
    // Called by a connection with a complete request.
    void handle(Connection* connection, RelayRequest request);
    void upgrade(Connection* connection, RelayRequest request);
    void openWebSocket();
    void write(Json line);
    std::optional<HookAction> hookFor(const RelayRequest& request) const;
    const Handler* handlerFor(const RelayRequest& request) const;
    void watchIdle(QWebSocket* ws);
    // The methods some route answers at this path, comma-separated.
    QByteArray allowedMethods(const QString& path) const;

    std::vector<QTcpServer*> m_servers;
    std::unique_ptr<QWebSocketServer> m_wsServer;
    std::map<std::pair<QByteArray, QString>, Handler> m_routes;
    std::map<std::pair<QByteArray, QString>, Handler> m_prefixRoutes;
    std::map<std::pair<QByteArray, QString>, qint64> m_bodyLimits;
    std::map<QString, WebSocketRoute> m_wsRoutes;
    std::map<std::pair<QByteArray, QString>, int> m_counts;
    struct Upgrading {
        RelayRequest request;
        QPointer<QTcpSocket> socket;
    };
    std::map<std::pair<QString, quint16>, Upgrading> m_upgrading; // by peer address and port
    std::vector<Hook> m_hooks;
    std::function<bool(const RelayRequest&)> m_signedIn;
    AnonymousBudget m_anonymousBudget;
    std::map<QString, int> m_connectionsByAddress; // open sockets, HTTP and WebSocket
    int m_connections = 0;
    RelayLimits m_limits;
    RelayLog m_log;
};

} // namespace velkani::relay
