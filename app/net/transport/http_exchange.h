#pragma once

// One request/response exchange on one socket: writes the request and parses
// the response as it arrives (Content-Length, chunked and read-to-close
// bodies). Internal to the HTTP client; callers hold an HttpResponse.

#include "app/net/transport/http_types.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <http_parser.h>

namespace velkani {

class HttpExchange : public QObject {
    Q_OBJECT
public:
    HttpExchange(SocketPtr socket, bool headRequest, std::shared_ptr<Cancel> cancel);
    ~HttpExchange() override;

    // `requestBytes` and then, when given, the body from `source` as the
    // socket takes it.
    void send(const QByteArray& requestBytes, std::shared_ptr<HttpBodySource> source = {});
    // Until the status line and headers have arrived.
    QCoro::Task<> waitHead();
    // The next piece of the body, or none at its end; each wait is bounded by `limit`.
    QCoro::Task<std::optional<QByteArray>> nextChunk(std::chrono::milliseconds limit);

    int status() const { return m_status; }
    const HttpHeaders& headers() const { return m_headers; }
    std::optional<qint64> contentLength() const { return m_contentLength; }
    bool upgraded() const { return m_upgrade; }
    // After an upgrade: the socket and the bytes that followed the head.
    SocketPtr takeSocket();
    QByteArray takeLeftover() { return std::exchange(m_leftover, {}); }

private:
    static const http_parser_settings& parserSettings();
    static int onHeaderField(http_parser* p, const char* at, size_t len);
    static int onHeaderValue(http_parser* p, const char* at, size_t len);
    static int onHeadersComplete(http_parser* p);
    static int onBody(http_parser* p, const char* at, size_t len);
    static int onMessageComplete(http_parser* p);

    void onReadyRead();
    // Hands the socket more of the streamed body while little waits to go.
    void pump();
    void onBytesWritten(qint64 bytes);
    void onDisconnected();
    void feed(const char* data, size_t len);
    void fail(const NetError& error);
    void wake();
    QCoro::Task<> waitEvent(std::chrono::milliseconds limit);

    SocketPtr m_socket;
    bool m_headRequest;
    std::shared_ptr<Cancel> m_cancel;
    http_parser m_parser {};
    QByteArray m_field, m_value;
    bool m_inValue = false;

    int m_status = 0;
    HttpHeaders m_headers;
    std::optional<qint64> m_contentLength;
    bool m_headDone = false;
    bool m_messageDone = false;
    bool m_upgrade = false;
    QByteArray m_body;
    QByteArray m_leftover;
    std::optional<NetError> m_error;
    std::shared_ptr<Pending<Done>> m_wait;
    std::shared_ptr<HttpBodySource> m_source;
    // Of the streamed body: bytes handed to the socket, and the head's
    // bytes and the body's written so far.
    qint64 m_handed = 0;
    qint64 m_headLeft = 0;
    qint64 m_bodySent = 0;
};

} // namespace velkani
