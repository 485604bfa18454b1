/*
 * Listens to the relay's `logged` signal and turns each "http" line into a RelayRequest, appended
 * to one vector in the order logged. `matching` copies from that vector, so its results stay as
 * they were while later requests come in. `contentLength` reads through `header`, which searches
 * the logged headers.
 */
#include "tests/e2e/relay_requests.h"

#include "relay/relay_server.h"

#include <algorithm>

namespace velkani::test {

std::optional<std::string> RelayRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers.items()) {
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // Only the stored key is lowered, never `name`: "Range" in the log is found by "range",
        // but asking for "Range" finds nothing.
        if (lower == name && value.is_string())
            return value.get<std::string>();
    }
    return std::nullopt;
}

qint64 RelayRequest::contentLength() const
{
    const std::optional<std::string> length = header("content-length");
    bool ok = false;
    const qint64 n = length ? QString::fromStdString(*length).toLongLong(&ok) : -1;
    // Text that is no whole number, such as "12x", gives -1 like a missing header.
    return ok ? n : -1;
}

RelayRequestLog::RelayRequestLog(relay::RelayServer& server)
{
    m_connection = QObject::connect(&server, &relay::RelayServer::logged, [this, &server](const QString& kind) {
        if (kind != QStringLiteral("http"))
            return;
        const Json& line = server.log().back();
        m_requests.push_back(RelayRequest { line.value("method", ""), qstr(line.value("path", "")),
            line.value("status", 0), line.value("headers", Json::object()) });
    });
}

RelayRequestLog::~RelayRequestLog()
{
    // The lambda holds `this`, so a line logged later must not reach it.
    QObject::disconnect(m_connection);
}

std::vector<RelayRequest> RelayRequestLog::matching(const std::string& method, const QString& prefix) const
{
    std::vector<RelayRequest> out;
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(out),
        [&](const RelayRequest& r) { return r.method == method && r.path.startsWith(prefix); });
    return out;
}

} // namespace velkani::test
