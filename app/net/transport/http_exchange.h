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

    void send(const QByteArray& requestBytes);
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
};

} // namespace velkani
