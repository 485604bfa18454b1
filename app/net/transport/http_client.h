#pragma once

// A small HTTP/1.1 client over sockets from a replaceable connection
// factory. One connection per request; the response comes back once its
// headers have arrived, with the body still unread (read it whole or piece by
// piece). Failures are NetErrors.

#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_types.h"

#include <qcoro/qcorotask.h>

namespace velkani {

class HttpExchange;

class HttpResponse {
public:
    explicit HttpResponse(std::shared_ptr<HttpExchange> exchange);

    int status() const;
    const HttpHeaders& headers() const;
    // The announced body length, when the response gave one.
    std::optional<qint64> contentLength() const;

    // The whole body; each wait for more bytes is bounded by `limit`.
    QCoro::Task<QByteArray> readAll(std::chrono::milliseconds limit = net_limits::kBody);
    // The next piece of the body, none at its end.
    QCoro::Task<std::optional<QByteArray>> next(std::chrono::milliseconds limit = net_limits::kBody);

private:
    std::shared_ptr<HttpExchange> m_exchange;
};

// The answer to an upgrade request. On status 101 `socket` is the connection,
// `leftover` what followed the response head on it.
struct UpgradeResult {
    int status = 0;
    HttpHeaders headers;
    SocketPtr socket;
    QByteArray leftover;
};

class HttpClient {
public:
    explicit HttpClient(
        std::shared_ptr<ConnectionFactory> factory, std::chrono::milliseconds connectTimeout = net_limits::kConnect);

    QCoro::Task<HttpResponse> send(HttpRequest request);
    QCoro::Task<UpgradeResult> upgrade(HttpRequest request);
    // Later requests fail as cancelled; requests under way go on.
    void close() { m_closed = true; }

    // The request as written on the wire; throws NetError "request not
    // sendable" for a method, header name or value that would break the framing.
    static QByteArray serialize(const HttpRequest& request);

private:
    QCoro::Task<std::shared_ptr<HttpExchange>> start(HttpRequest request);

    std::shared_ptr<ConnectionFactory> m_factory;
    std::chrono::milliseconds m_connectTimeout;
    bool m_closed = false;
};

} // namespace velkani
