/*
 * Runs a WebSocket over the socket that an HTTP upgrade hands over, with wslay doing the framing.
 * Received bytes collect in m_inbox; pump() lets wslay consume them, which emits the message
 * signals, and then writes out what is queued. The sending methods queue a message and run the
 * same pump. Whichever way the connection ends, finish() clears m_open and emits closed, so a
 * second report of the end is silent and later sends return false.
 */
#include "app/net/transport/websocket_client.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>

#include <wslay/wslay.h>

#include <cstring>

namespace velkani {
namespace {

// Fixed by RFC 6455; the server appends the same text, so it must match byte for byte.
const QByteArray kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

QByteArray acceptFor(const QByteArray& key)
{
    // The hash covers the base64 text of the key as sent in the header, not the 16 raw bytes
    // behind it.
    return QCryptographicHash::hash(key + kGuid, QCryptographicHash::Sha1).toBase64();
}

// `token` must be given in lower case, since only the header's parts are lowered. A value of "foo,
// WebSocket" matches "websocket".
bool headerHasToken(const HttpHeaders& headers, const QByteArray& name, const QByteArray& token)
{
    const auto value = headers.get(name);
    if (!value)
        return false;
    for (const QByteArray& part : value->split(','))
        if (part.trimmed().toLower() == token)
            return true;
    return false;
}

} // namespace

// Ties the wslay context to the client's lifetime. The context carries the client as its user
// pointer, so it must not be used after the client is gone.
struct WebSocketClient::Wslay {
    wslay_event_context_ptr ctx = nullptr;
    ~Wslay()
    {
        if (ctx)
            wslay_event_context_free(ctx);
    }
};

// `client` is held by reference across the await, so it must outlive the returned task.
QCoro::Task<std::unique_ptr<WebSocketClient>> WebSocketClient::connect(
    HttpClient& client, QUrl url, HttpHeaders headers, std::chrono::milliseconds timeout)
{
    QByteArray nonce(16, Qt::Uninitialized);
    // Four 32-bit values fill the 16 bytes, which the line above leaves uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
    const QByteArray key = nonce.toBase64();

    HttpRequest request;
    request.url = url;
    request.headers = headers;
    // set() replaces what the caller passed under these names, so the key sent is the one checked
    // below.
    request.headers.set("upgrade", "websocket");
    request.headers.set("connection", "Upgrade");
    request.headers.set("sec-websocket-key", key);
    request.headers.set("sec-websocket-version", "13");
    request.timeout = timeout;
    UpgradeResult result = co_await client.upgrade(request);
    if (result.status != 101 || !result.socket)
        throw NetError::notUpgraded(result.status);
    // A missing accept header becomes an empty value, which cannot equal the digest and so fails
    // as a protocol error.
    if (!headerHasToken(result.headers, "upgrade", "websocket")
        || result.headers.get("sec-websocket-accept").value_or(QByteArray()) != acceptFor(key))
        throw NetError::of(NetError::Kind::WsProtocol);
    co_return std::unique_ptr<WebSocketClient>(
        new WebSocketClient(std::move(result.socket), std::move(result.leftover)));
}

WebSocketClient::WebSocketClient(SocketPtr socket, QByteArray leftover)
    : m_socket(std::move(socket)), m_inbox(std::move(leftover)), m_wslay(std::make_unique<Wslay>())
{
    static const wslay_event_callbacks callbacks = {
        // recv: hand wslay what the socket delivered
        [](wslay_event_context_ptr ctx, uint8_t* buf, size_t len, int, void* user) -> ssize_t {
            auto* self = static_cast<WebSocketClient*>(user);
            if (self->m_inbox.isEmpty()) {
                // Tells wslay that there is no more input for now; a bare -1 would count as a
                // failed read and end the connection.
                wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
                return -1;
            }
            const size_t n = std::min(len, size_t(self->m_inbox.size()));
            std::memcpy(buf, self->m_inbox.constData(), n);
            // wslay may take less than the inbox holds; the rest stays for its next call.
            self->m_inbox.remove(0, qsizetype(n));
            return ssize_t(n);
        },
        // send: write to the socket (it buffers everything)
        [](wslay_event_context_ptr, const uint8_t* data, size_t len, int, void* user) -> ssize_t {
            auto* self = static_cast<WebSocketClient*>(user);
            return ssize_t(self->m_socket->write(reinterpret_cast<const char*>(data), qint64(len)));
        },
        // genmask
        [](wslay_event_context_ptr, uint8_t* buf, size_t len, void*) -> int {
            for (size_t i = 0; i < len; ++i)
                buf[i] = uint8_t(QRandomGenerator::system()->bounded(256));
            return 0;
        },
        nullptr,
        nullptr,
        nullptr,
        // a whole message
        [](wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg, void* user) {
            auto* self = static_cast<WebSocketClient*>(user);
            const QByteArray payload(reinterpret_cast<const char*>(arg->msg), qsizetype(arg->msg_length));
            switch (arg->opcode) {
            case WSLAY_TEXT_FRAME:
                Q_EMIT self->textReceived(QString::fromUtf8(payload));
                break;
            case WSLAY_BINARY_FRAME:
                Q_EMIT self->binaryReceived(payload);
                break;
            case WSLAY_PONG:
                Q_EMIT self->pongReceived(payload);
                break;
            case WSLAY_CONNECTION_CLOSE:
                // The first two bytes of a close payload are the status code. A payload of 5 bytes
                // therefore has a reason of 3, and one of 2 bytes has none.
                if (payload.size() > 2)
                    self->m_closeReason = QString::fromUtf8(payload.mid(2));
                break;
            default:
                break; // pings are answered by wslay
            }
        },
    };
    wslay_event_context_client_init(&m_wslay->ctx, &callbacks, this);
    // wslay closes the connection on a longer message instead of buffering it.
    wslay_event_config_set_max_recv_msg_length(m_wslay->ctx, uint64_t(net_limits::kMaxWsMessage));
    QObject::connect(m_socket.get(), &QIODevice::readyRead, this, [this] {
        m_inbox += m_socket->readAll();
        pump();
    });
    QObject::connect(m_socket.get(), &QAbstractSocket::disconnected, this, [this] {
        // Without a close frame from the peer the end is reported as 1006, the code for a
        // connection that was lost rather than closed.
        const bool received = wslay_event_get_close_received(m_wslay->ctx) != 0;
        finish(received ? wslay_event_get_status_code_received(m_wslay->ctx) : 1006, m_closeReason);
    });
    // Frames may have arrived right behind the upgrade response, and no further readyRead need
    // come for them. They are handled from the event loop because signals emitted inside the
    // constructor would find no listener connected.
    if (!m_inbox.isEmpty() || m_socket->bytesAvailable() > 0) {
        QPointer<WebSocketClient> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) {
                    self->m_inbox += self->m_socket->readAll();
                    self->pump();
                }
            },
            Qt::QueuedConnection);
    }
}

WebSocketClient::~WebSocketClient()
{
    if (m_socket) {
        // Disconnected first, as abort() can emit disconnected and would otherwise run finish()
        // during destruction.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void WebSocketClient::pump()
{
    if (!m_open || m_pumping)
        return;
    // A handler that sends from inside textReceived comes back here while wslay is still reading.
    // The nested call returns at once, and its message goes out with the send below.
    m_pumping = true;
    QPointer<WebSocketClient> self(this);
    const int readFailed = wslay_event_recv(m_wslay->ctx);
    if (!self)
        return;
    // Sending after reading lets the pongs and close replies that wslay queued while reading leave
    // in the same pass.
    const int writeFailed = wslay_event_send(m_wslay->ctx);
    m_pumping = false;
    if (readFailed != 0 || writeFailed != 0) {
        // failed comes before closed, and its listener may delete the client, hence the check that
        // follows.
        Q_EMIT failed(QString::fromUtf8(NetError::of(NetError::Kind::WsProtocol).what()));
        if (self)
            finish(1002, {});
        return;
    }
    // Both sides have closed: the connection is done.
    if (wslay_event_get_close_received(m_wslay->ctx) && wslay_event_get_close_sent(m_wslay->ctx)
        && !wslay_event_want_write(m_wslay->ctx)) {
        const quint16 code = wslay_event_get_status_code_received(m_wslay->ctx);
        // The socket still writes out its buffer, including our close frame, before it
        // disconnects. If disconnected is emitted at once, its handler finishes with the same code
        // and the call below does nothing.
        m_socket->disconnectFromHost();
        finish(code, m_closeReason);
    }
}

void WebSocketClient::finish(quint16 code, const QString& reason)
{
    if (!m_open)
        return;
    m_open = false;
    Q_EMIT closed(code, reason);
}

// True means that the message was queued and the connection is still open, not that the peer has
// it.
bool WebSocketClient::queue(quint8 opcode, const QByteArray& payload)
{
    if (!m_open)
        return false;
    const wslay_event_msg msg { opcode, reinterpret_cast<const uint8_t*>(payload.constData()), size_t(payload.size()) };
    // wslay copies the payload, so it need not outlive the call. Once a close has been queued it
    // refuses further messages, and this returns false although m_open is still set.
    if (wslay_event_queue_msg(m_wslay->ctx, &msg) != 0)
        return false;
    return flush();
}

bool WebSocketClient::flush()
{
    // A failed write ends the connection, and a listener may delete the
    // client from its `closed` handler.
    QPointer<WebSocketClient> self(this);
    pump();
    return self && m_open;
}

bool WebSocketClient::sendText(const QString& text)
{
    return queue(WSLAY_TEXT_FRAME, text.toUtf8());
}

bool WebSocketClient::sendBinary(const QByteArray& data)
{
    return queue(WSLAY_BINARY_FRAME, data);
}

bool WebSocketClient::ping(const QByteArray& payload)
{
    // wslay refuses a payload over 125 bytes, the limit for control frames, and this then returns
    // false.
    return queue(WSLAY_PING, payload);
}

// Only starts the closing handshake: m_open stays set until the peer's close arrives or the socket
// ends. A reason over 123 bytes is refused, since the code takes 2 of the 125 allowed.
bool WebSocketClient::close(quint16 code, const QByteArray& reason)
{
    if (!m_open
        || wslay_event_queue_close(
               m_wslay->ctx, code, reinterpret_cast<const uint8_t*>(reason.constData()), size_t(reason.size()))
            != 0)
        return false;
    return flush();
}

void WebSocketClient::abort()
{
    // What was sent before the abort (an acknowledgement as the app quits)
    // is handed to the system first; an abort alone drops the write buffer.
    // A failing write reports the end, and a listener may drop the client.
    QPointer<WebSocketClient> self(this);
    m_socket->flush();
    if (!self)
        return;
    m_socket->abort();
    finish(1006, {});
}

} // namespace velkani
