/*
 * Serializes a request, gets a socket from the connection factory and runs one HttpExchange on it.
 * Plain requests and upgrades share start(), which returns once the response head is in. A plain
 * response then draws its body from the exchange, while an upgrade takes the socket out of it when
 * the server has switched protocols.
 */
#include "app/net/transport/http_client.h"

#include "app/net/transport/http_exchange.h"
#include "app/util/clock.h"

namespace velkani {
namespace {

// Accepts the visible ASCII characters except the listed separators. "X-A" passes; "X A" or a name
// with a line break does not, as it would split the line it is written on.
bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

// An empty value is allowed; a line break would end the field early and start another.
bool isFieldValue(const QByteArray& text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

// Cancels `cancel` with a time-out after `limit`, unless the returned handle goes first.
std::unique_ptr<ScheduledCall> timeoutOf(const std::shared_ptr<Cancel>& cancel, std::chrono::milliseconds limit)
{
    // The timer must not keep a finished request's cancel object alive.
    std::weak_ptr<Cancel> weak = cancel;
    return Clock::instance().schedule(limit, [weak] {
        if (auto c = weak.lock())
            c->cancel(NetError::of(NetError::Kind::TimedOut));
    });
}

} // namespace

HttpResponse::HttpResponse(std::shared_ptr<HttpExchange> exchange) : m_exchange(std::move(exchange))
{
}
int HttpResponse::status() const
{
    return m_exchange->status();
}
const HttpHeaders& HttpResponse::headers() const
{
    return m_exchange->headers();
}
std::optional<qint64> HttpResponse::contentLength() const
{
    return m_exchange->contentLength();
}

QCoro::Task<std::optional<QByteArray>> HttpResponse::next(std::chrono::milliseconds limit)
{
    // The coroutine holds its own reference, so the exchange survives if the HttpResponse is
    // destroyed during the wait.
    auto exchange = m_exchange;
    co_return co_await exchange->nextChunk(limit);
}

QCoro::Task<QByteArray> HttpResponse::readAll(std::chrono::milliseconds limit)
{
    auto exchange = m_exchange;
    QByteArray body;
    while (auto chunk = co_await exchange->nextChunk(limit))
        body.append(*chunk);
    co_return body;
}

HttpClient::HttpClient(std::shared_ptr<ConnectionFactory> factory, std::chrono::milliseconds connectTimeout)
    : m_factory(std::move(factory)), m_connectTimeout(connectTimeout)
{
}

QByteArray HttpClient::serialize(const HttpRequest& request)
{
    const QUrl& url = request.url;
    if (!isToken(request.method) || !url.isValid() || url.host().isEmpty())
        throw NetError::of(NetError::Kind::BadRequest);
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();

    // QUrl gives an IPv6 host without its brackets, so "::1" is turned back into "[::1]";
    // otherwise its colons would run into the port.
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    // For https, port 8443 is written and 443 is left out.
    if (url.port(0) > 0 && url.port() != (ConnectionFactory::isSecure(url) ? 443 : 80))
        host += ':' + QByteArray::number(url.port());

    QByteArray out = request.method + ' ' + target + " HTTP/1.1\r\nhost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers.items()) {
        // Host and length are written by this function from the URL and the body, and a caller's
        // transfer-encoding would contradict that length.
        if (name == "host" || name == "content-length" || name == "transfer-encoding")
            continue;
        if (!isToken(name) || !isFieldValue(value))
            throw NetError::of(NetError::Kind::BadRequest);
        out += name + ": " + value + "\r\n";
    }
    const bool bodyMethod = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    // A streamed source adds only its length here; the exchange writes its bytes after these.
    const qint64 length = request.source ? request.source->length : request.body.size();
    // An empty POST announces "content-length: 0", while a GET without a body gets no such header.
    if (length > 0 || bodyMethod)
        out += "content-length: " + QByteArray::number(length) + "\r\n";
    out += "\r\n";
    out += request.body;
    return out;
}

QCoro::Task<std::shared_ptr<HttpExchange>> HttpClient::start(HttpRequest request)
{
    if (m_closed)
        throw NetError::of(NetError::Kind::Cancelled);
    // Done before connecting, so an unsendable request fails without opening a connection.
    const QByteArray bytes = serialize(request);
    auto cancel = request.cancel ? request.cancel->child() : Cancel::make();
    // Lives until start() ends, so it covers connecting, sending and the response head, but not
    // later body reads.
    const auto requestTimer = timeoutOf(cancel, request.timeout);

    // A separate child lets the connect limit end only this phase; its timer is dropped once the
    // socket is there.
    auto connectCancel = cancel->child();
    auto connectTimer = timeoutOf(connectCancel, m_connectTimeout);
    SocketPtr socket = co_await m_factory->connect(request.url, connectCancel);
    connectTimer.reset();
    // Catches a cancel or request time-out that came as the connection was completing.
    if (cancel->cancelled())
        throw *cancel->reason();

    auto exchange = std::make_shared<HttpExchange>(std::move(socket), request.method == "HEAD", cancel);
    exchange->send(bytes, request.source);
    co_await exchange->waitHead();
    co_return exchange;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    co_return HttpResponse(co_await start(std::move(request)));
}

QCoro::Task<UpgradeResult> HttpClient::upgrade(HttpRequest request)
{
    auto exchange = co_await start(std::move(request));
    UpgradeResult result;
    result.status = exchange->status();
    result.headers = exchange->headers();
    // Any other answer, a 403 for example, returns status and headers with a null socket, and the
    // connection ends with the exchange.
    if (exchange->upgraded() && result.status == 101) {
        result.leftover = exchange->takeLeftover();
        result.socket = exchange->takeSocket();
    }
    co_return result;
}

} // namespace velkani
