#pragma once

// Reads HTTP/1.1 requests from a byte stream, one at a time, within the
// relay's limits: a head over its size is refused with 431, a body declared
// or received over its size with 413 as soon as that is known (never after
// reading it whole), malformed bytes with 400. No socket: the connection
// feeds what it reads, and the fuzz target feeds its input.

#include "relay/relay_limits.h"
#include "relay/relay_types.h"

#include <http_parser.h>

#include <functional>
#include <optional>

namespace velkani::relay {

class HttpRequestParser {
public:
    // The largest body the request of this head (method, path, headers) may
    // carry, given the length it declares (-1: none declared); none refuses
    // the request with 429 (too many anonymous bytes of late).
    using BodyLimit = std::function<std::optional<qint64>(const RelayRequest& head, qint64 declared)>;

    HttpRequestParser(RelayLimits limits, BodyLimit bodyLimit);
    HttpRequestParser(const HttpRequestParser&) = delete;
    HttpRequestParser& operator=(const HttpRequestParser&) = delete;

    // Parses up to the end of one request; returns how many bytes it used
    // (what follows is the next request's).
    size_t feed(const char* data, size_t size);

    // Some byte of the next request has come.
    bool started() const { return m_started; }
    bool headComplete() const { return m_headComplete; }
    bool complete() const { return m_complete; }
    // The complete request asks for a protocol upgrade.
    bool upgrade() const { return m_parser.upgrade != 0; }
    bool keepAlive() const { return m_keepAlive; }
    // The refusal status once the stream cannot go on; 0 while it can.
    int refusal() const { return m_refusal; }
    // How long the body may be at most; a refusal names it.
    qint64 bodyLimit() const { return m_maxBody; }

    // Hands out the complete request and starts on the next.
    RelayRequest take();

private:
    void reset();
    void storeHeader();
    bool addHeadBytes(size_t len);
    int onHeadersComplete();
    int onBody(const char* at, size_t len);
    static const http_parser_settings& settings();
    static HttpRequestParser* self(http_parser* p) { return static_cast<HttpRequestParser*>(p->data); }

    RelayLimits m_limits;
    BodyLimit m_bodyLimitOf;
    http_parser m_parser {};
    RelayRequest m_request;
    QByteArray m_url, m_field, m_value;
    qint64 m_headBytes = 0;
    qint64 m_maxBody = 0;
    bool m_inValue = false;
    bool m_started = false;
    bool m_headComplete = false;
    bool m_complete = false;
    bool m_keepAlive = true;
    int m_refusal = 0;
};

} // namespace velkani::relay
