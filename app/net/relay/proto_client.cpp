/*
 * Runs a request through the wrapped HttpClient and passes the outcome on, response or exception,
 * with one log entry either way.
 */
#include "app/net/relay/proto_client.h"

#include "app/diag/event_log.h"
#include "app/net/relay/relay_protocol.h"
#include "app/util/clock.h"

namespace velkani {

QCoro::Task<HttpResponse> ProtoClient::send(HttpRequest request)
{
    request.headers.set("x-velkani-proto", RelayProtocol::header());
    // Method and path are taken out before the request is moved into the client, because the log
    // calls on both branches still need them.
    const QString method = QString::fromUtf8(request.method);
    const QString path = EventLog::path(request.url.toString(QUrl::FullyEncoded));
    const qint64 started = Clock::instance().nowMs();
    try {
        HttpResponse response = co_await m_client->send(std::move(request));
        RelayProtocol::noteHeaders(response.headers());
        // "ms" ends when send gives its response; a later readAll by the caller is not counted.
        Json data { { "p", path }, { "s", response.status() }, { "ms", Clock::instance().nowMs() - started } };
        if (const auto length = response.contentLength())
            data["b"] = *length;
        EventLog::instance().log(u"http", method.toLower(), std::move(data));
        co_return response;
    } catch (const std::exception& error) {
        EventLog::instance().log(u"http", u"fail",
            Json { { "m", method }, { "p", path }, { "ms", Clock::instance().nowMs() - started },
                { "err", EventLog::errText(error) } });
        throw;
    }
}

} // namespace velkani
