#pragma once

// The request-level client every relay caller uses: it puts this build's
// protocol header on each request (replacing any value the caller set),
// hands the response headers to RelayProtocol and logs each exchange under
// "http" (path only, ids cut).

#include "app/net/transport/http_client.h"

namespace velkani {

class ProtoClient {
public:
    explicit ProtoClient(std::shared_ptr<HttpClient> client) : m_client(std::move(client)) { }

    QCoro::Task<HttpResponse> send(HttpRequest request);
    void close() { m_client->close(); }

private:
    std::shared_ptr<HttpClient> m_client;
};

} // namespace velkani
