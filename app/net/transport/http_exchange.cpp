/*
 * Runs one request and its response on a socket it owns, feeding incoming bytes to http_parser,
 * whose callbacks collect status, headers and body. Socket events, cancels and time-outs change
 * shared state and then call wake(); the waiting coroutine checks that state again in a loop.
 * There is a single wait slot, so only one coroutine may wait at a time. After an upgrade, parsing
 * stops and the socket can be taken out together with the bytes already read past the head.
 */
#include "app/net/transport/http_exchange.h"

#include "app/net/transport/dial.h"
#include "app/util/clock.h"

#include <QPointer>

#include <climits>

namespace velkani {

namespace {

// A streamed body goes to the socket in pieces of this size, while less
// than the queued amount waits to be written.
constexpr qint64 kStreamPiece = 64 * 1024;
// The queue can pass this by almost one piece: with 255 KiB waiting, another 64 KiB is still
// added, making 319.
constexpr qint64 kStreamQueued = 256 * 1024;

} // namespace

const http_parser_settings& HttpExchange::parserSettings()
{
    static const http_parser_settings settings = [] {
        http_parser_settings s {};
        s.on_header_field = &HttpExchange::onHeaderField;
        s.on_header_value = &HttpExchange::onHeaderValue;
        s.on_headers_complete = &HttpExchange::onHeadersComplete;
        s.on_body = &HttpExchange::onBody;
        s.on_message_complete = &HttpExchange::onMessageComplete;
        return s;
    }();
    return settings;
}

HttpExchange::HttpExchange(SocketPtr socket, bool headRequest, std::shared_ptr<Cancel> cancel)
    : m_socket(std::move(socket)), m_headRequest(headRequest), m_cancel(std::move(cancel))
{
    http_parser_init(&m_parser, HTTP_RESPONSE);
    // The callbacks are static and receive only the parser, so this is their way back to the
    // object.
    m_parser.data = this;
    connect(m_socket.get(), &QIODevice::readyRead, this, &HttpExchange::onReadyRead);
    connect(m_socket.get(), &QAbstractSocket::disconnected, this, &HttpExchange::onDisconnected);
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is not yet a failure, since a body without a length ends just that way.
        if (error == QAbstractSocket::RemoteHostClosedError)
            onDisconnected();
        else
            fail(socketError(error));
    });
    // The cancel object may outlive the exchange; the QPointer turns null then.
    QPointer<HttpExchange> self(this);
    m_cancel->onCancel([self](const NetError& why) {
        if (self)
            self->fail(why);
    });
}

HttpExchange::~HttpExchange()
{
    if (m_socket) {
        // Disconnected first so that the signals of abort() do not reach an object being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void HttpExchange::send(const QByteArray& requestBytes, std::shared_ptr<HttpBodySource> source)
{
    m_socket->write(requestBytes);
    if (source && source->length > 0) {
        m_source = std::move(source);
        // bytesWritten counts head and body together, so the head's size is kept to subtract it
        // from the progress.
        m_headLeft = requestBytes.size();
        connect(m_socket.get(), &QIODevice::bytesWritten, this, &HttpExchange::onBytesWritten);
        pump();
    }
    // Bytes that arrived before the constructor connected readyRead would raise no signal of their
    // own.
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

void HttpExchange::pump()
{
    while (
        m_source && !m_error && m_socket && m_handed < m_source->length && m_socket->bytesToWrite() < kStreamQueued) {
        const std::optional<QByteArray> piece
            = m_source->read(m_handed, std::min<qint64>(kStreamPiece, m_source->length - m_handed));
        // The content-length has already been sent, so a source that ends early cannot be passed
        // off as a shorter body.
        if (!piece || piece->isEmpty()) {
            fail(NetError::of(NetError::Kind::Other));
            return;
        }
        m_socket->write(*piece);
        m_handed += piece->size();
    }
}

void HttpExchange::onBytesWritten(qint64 bytes)
{
    // With a 200-byte head, a first report of 1000 bytes counts 200 for the head and 800 for the
    // body; later reports count wholly as body.
    const qint64 ofHead = std::min(bytes, m_headLeft);
    m_headLeft -= ofHead;
    if (bytes > ofHead && m_source) {
        m_bodySent += bytes - ofHead;
        if (m_source->sent)
            m_source->sent(m_bodySent);
    }
    pump();
}

SocketPtr HttpExchange::takeSocket()
{
    // Later data and the closing now concern the new owner only.
    if (m_socket)
        m_socket->disconnect(this);
    return std::move(m_socket);
}

void HttpExchange::onReadyRead()
{
    // After an upgrade, unread bytes belong to the next protocol and stay in the socket for its
    // new owner.
    if (!m_socket || m_upgrade)
        return;
    while (m_socket->bytesAvailable() > 0 && !m_error && !m_upgrade) {
        const QByteArray data = m_socket->read(64 * 1024);
        feed(data.constData(), size_t(data.size()));
    }
}

void HttpExchange::onDisconnected()
{
    if (m_messageDone || m_error || m_upgrade)
        return;
    // The last bytes of a response can arrive together with the close, so they are parsed before
    // the end is judged.
    onReadyRead();
    // The end of the stream completes a body read up to the close.
    http_parser_execute(&m_parser, &parserSettings(), nullptr, 0);
    // A cut before the head is complete is a Reset; 60 bytes of an announced 100 give Closed.
    if (!m_messageDone)
        fail(NetError::of(m_headDone ? NetError::Kind::Closed : NetError::Kind::Reset));
}

void HttpExchange::feed(const char* data, size_t len)
{
    if (m_messageDone)
        return; // bytes after the response (we never pipeline) are ignored
    const size_t parsed = http_parser_execute(&m_parser, &parserSettings(), data, len);
    // Tested before the parser's error state, because a completed message leaves the parser
    // paused. If 150 bytes are read and the head takes 120, the other 30 become the leftover.
    if (m_parser.upgrade) {
        m_upgrade = true;
        m_leftover = QByteArray(data + parsed, qsizetype(len - parsed));
        wake();
        return;
    }
    // A normal end also gets here through the pause in onMessageComplete, but fail() does nothing
    // once the message is done.
    if (HTTP_PARSER_ERRNO(&m_parser) != HPE_OK || (parsed != len && !m_messageDone))
        fail(NetError::of(NetError::Kind::Protocol));
}

int HttpExchange::onHeaderField(http_parser* p, const char* at, size_t len)
{
    auto* self = static_cast<HttpExchange*>(p->data);
    // A name after a value means that the previous header is complete. Names and values may come
    // in pieces, "Ser" then "ver", so both are appended and stored only at this change.
    if (self->m_inValue) {
        self->m_headers.add(self->m_field, self->m_value.trimmed());
        self->m_field.clear();
        self->m_value.clear();
        self->m_inValue = false;
    }
    self->m_field.append(at, qsizetype(len));
    return 0;
}

int HttpExchange::onHeaderValue(http_parser* p, const char* at, size_t len)
{
    auto* self = static_cast<HttpExchange*>(p->data);
    self->m_inValue = true;
    self->m_value.append(at, qsizetype(len));
    return 0;
}

int HttpExchange::onHeadersComplete(http_parser* p)
{
    auto* self = static_cast<HttpExchange*>(p->data);
    // No further name follows the last header, so it is stored here.
    if (self->m_inValue || !self->m_field.isEmpty())
        self->m_headers.add(self->m_field, self->m_value.trimmed());
    self->m_status = int(p->status_code);
    // The parser holds ULLONG_MAX while it knows no length, which would turn into -1.
    if (self->m_headers.has("content-length") && p->content_length != ULLONG_MAX)
        self->m_contentLength = qint64(p->content_length);
    self->m_headDone = true;
    self->wake();
    // A HEAD response announces a length but carries no body.
    return self->m_headRequest ? 1 : 0;
}

int HttpExchange::onBody(http_parser* p, const char* at, size_t len)
{
    auto* self = static_cast<HttpExchange*>(p->data);
    self->m_body.append(at, qsizetype(len));
    self->wake();
    return 0;
}

int HttpExchange::onMessageComplete(http_parser* p)
{
    auto* self = static_cast<HttpExchange*>(p->data);
    self->m_messageDone = true;
    self->wake();
    // The parser would go on with bytes after the response in the same read
    // as a next response, replacing this one's status and headers.
    http_parser_pause(p, 1);
    return 0;
}

void HttpExchange::fail(const NetError& error)
{
    // The first error is kept, and a complete response is not spoiled by a late one.
    if (m_error || m_messageDone)
        return;
    // Set before abort(), whose disconnected signal would otherwise run onDisconnected() and
    // report a different error.
    m_error = error;
    if (m_socket)
        m_socket->abort();
    wake();
}

void HttpExchange::wake()
{
    // The slot is emptied before resolving, as the resumed coroutine may start its next wait at
    // once and fill it again.
    if (m_wait)
        std::exchange(m_wait, nullptr)->resolve({});
}

QCoro::Task<> HttpExchange::waitEvent(std::chrono::milliseconds limit)
{
    auto wait = std::make_shared<Pending<Done>>();
    m_wait = wait;
    std::unique_ptr<ScheduledCall> timer;
    // Zero means no limit of its own; waitHead() relies on the exchange's cancel object instead.
    if (limit.count() > 0) {
        QPointer<HttpExchange> self(this);
        timer = Clock::instance().schedule(limit, [self] {
            if (self)
                self->fail(NetError::of(NetError::Kind::TimedOut));
        });
    }
    // Its return says only that something changed, so callers must check the state again.
    co_await wait->wait();
}

QCoro::Task<> HttpExchange::waitHead()
{
    while (!m_headDone && !m_upgrade) {
        if (m_error)
            throw *m_error;
        co_await waitEvent(std::chrono::milliseconds(0));
    }
}

QCoro::Task<std::optional<QByteArray>> HttpExchange::nextChunk(std::chrono::milliseconds limit)
{
    // Buffered bytes are handed out before an error is reported: after a cut at 60 of 100 bytes,
    // one call returns the unread data and the next throws.
    while (m_body.isEmpty() && !m_messageDone) {
        if (m_error)
            throw *m_error;
        co_await waitEvent(limit);
    }
    if (!m_body.isEmpty())
        co_return std::exchange(m_body, {});
    co_return std::nullopt;
}

} // namespace velkani
