/*
 * Wraps the callback-driven http_parser so that a caller feeds bytes, then asks whether a request
 * is complete or refused. The callbacks gather the URL and headers piece by piece, settle the body
 * limit once the head ends, and then append the body. A callback that refuses sets the status
 * first and returns -1, which stops the parser; feed() then leaves that status alone. A complete
 * request pauses the parser until take() hands it out and resets the state for the next one.
 */
#include "relay/http_request_parser.h"

#include <QUrl>

#include <algorithm>
#include <limits>

namespace velkani::relay {
namespace {

// Each header line's separator and line end count toward the head as well.
constexpr size_t kHeaderLineOverhead = 4;

} // namespace

HttpRequestParser::HttpRequestParser(RelayLimits limits, BodyLimit bodyLimit)
    : m_limits(limits), m_bodyLimitOf(std::move(bodyLimit))
{
    reset();
}

// Clears what belongs to one request. A refusal stays set, since the stream cannot go on after it,
// and the keep-alive answer lasts until the next head is read.
void HttpRequestParser::reset()
{
    http_parser_init(&m_parser, HTTP_REQUEST);
    m_parser.data = this;
    m_request = RelayRequest {};
    m_url.clear();
    m_field.clear();
    m_value.clear();
    m_headBytes = 0;
    m_maxBody = m_limits.maxBodyBytes;
    m_inValue = false;
    m_started = false;
    m_headComplete = false;
    m_complete = false;
}

size_t HttpRequestParser::feed(const char* data, size_t size)
{
    // A complete request must be taken before more bytes are accepted; until then 0 is returned
    // and the caller keeps its bytes.
    if (m_refusal || m_complete || size == 0)
        return 0;
    m_started = true;
    const size_t parsed = http_parser_execute(&m_parser, &settings(), data, size);
    // Pausing at the end of a request and a refusing callback both leave an error code in the
    // parser. Without this early return a good request would become a 400, and a 413 or 429 would
    // be overwritten.
    if (m_complete || m_refusal)
        return parsed;
    const http_errno error = HTTP_PARSER_ERRNO(&m_parser);
    if (error == HPE_HEADER_OVERFLOW)
        m_refusal = 431;
    else if (error != HPE_OK || parsed != size)
        m_refusal = 400;
    return parsed;
}

RelayRequest HttpRequestParser::take()
{
    // Resetting also lifts the pause and clears the upgrade flag, so upgrade() has to be read
    // before this call.
    RelayRequest request = std::move(m_request);
    reset();
    return request;
}

void HttpRequestParser::storeHeader()
{
    // Names are stored in lower case for lookups that ignore case. A repeated header replaces the
    // earlier value.
    m_request.headers[m_field.toLower()] = m_value.trimmed();
    m_field.clear();
    m_value.clear();
    m_inValue = false;
}

bool HttpRequestParser::addHeadBytes(size_t len)
{
    // URL, header names and values share one running total, checked before the piece is stored. A
    // total equal to the limit still passes.
    m_headBytes += qint64(len);
    if (m_headBytes <= m_limits.maxHeadBytes)
        return true;
    m_refusal = 431;
    return false;
}

int HttpRequestParser::onHeadersComplete()
{
    // A header is stored when the next name begins; the last one has no successor and is stored
    // here.
    if (!m_field.isEmpty())
        storeHeader();
    m_headComplete = true;
    const QUrl url(QString::fromUtf8(m_url));
    m_request.method = http_method_str(http_method(m_parser.method));
    m_request.path = url.path();
    m_request.query = QUrlQuery(url);
    m_keepAlive = http_should_keep_alive(&m_parser) != 0;
    // No content-length reads as ULLONG_MAX: then only what arrives counts.
    const bool declared = m_parser.content_length != std::numeric_limits<uint64_t>::max();
    // A request without a body (most of them) needs no limit looked up.
    const bool hasBody = declared ? m_parser.content_length > 0 : (m_parser.flags & F_CHUNKED) != 0;
    if (m_bodyLimitOf && hasBody) {
        // The limit callback sees the head, so method, path, query and headers must be filled in
        // before this call.
        const std::optional<qint64> limit = m_bodyLimitOf(m_request, declared ? qint64(m_parser.content_length) : -1);
        if (!limit) {
            m_refusal = 429;
            return -1;
        }
        // The callback can lower the general limit but not raise it.
        m_maxBody = std::min(m_maxBody, *limit);
    }
    // A negative limit counts as 0 here; cast to unsigned as it is, it would admit nearly any
    // length.
    if (declared && m_parser.content_length > uint64_t(std::max<qint64>(m_maxBody, 0))) {
        m_refusal = 413;
        return -1;
    }
    return 0;
}

int HttpRequestParser::onBody(const char* at, size_t len)
{
    // Chunked bodies declare no length, so the sum is checked before each append: with a limit of
    // 10 and 8 bytes held, 3 more make 11 and are refused.
    if (m_request.body.size() + qint64(len) > m_maxBody) {
        m_refusal = 413;
        return -1;
    }
    m_request.body.append(at, qsizetype(len));
    return 0;
}

const http_parser_settings& HttpRequestParser::settings()
{
    // One table serves every parser. The callbacks are plain C function pointers and capture
    // nothing; they find their object through the parser's data pointer.
    static const http_parser_settings s = [] {
        http_parser_settings s {};
        s.on_url = [](http_parser* p, const char* at, size_t len) {
            HttpRequestParser* c = self(p);
            if (!c->addHeadBytes(len))
                return -1;
            c->m_url.append(at, qsizetype(len));
            return 0;
        };
        s.on_header_field = [](http_parser* p, const char* at, size_t len) {
            HttpRequestParser* c = self(p);
            // A name piece that follows a value starts a new header and pays for the line before
            // it: "Host" then counts 4 + 4 = 8 bytes. Further pieces of the same name count their
            // length alone.
            if (!c->addHeadBytes(c->m_inValue ? len + kHeaderLineOverhead : len))
                return -1;
            if (c->m_inValue)
                c->storeHeader();
            c->m_field.append(at, qsizetype(len));
            return 0;
        };
        s.on_header_value = [](http_parser* p, const char* at, size_t len) {
            HttpRequestParser* c = self(p);
            if (!c->addHeadBytes(len))
                return -1;
            c->m_inValue = true;
            c->m_value.append(at, qsizetype(len));
            return 0;
        };
        s.on_headers_complete = [](http_parser* p) { return self(p)->onHeadersComplete(); };
        s.on_body = [](http_parser* p, const char* at, size_t len) { return self(p)->onBody(at, len); };
        s.on_message_complete = [](http_parser* p) {
            self(p)->m_complete = true;
            http_parser_pause(p, 1); // one request at a time
            return 0;
        };
        return s;
    }();
    return s;
}

} // namespace velkani::relay
