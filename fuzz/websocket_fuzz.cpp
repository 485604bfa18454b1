// WebSocket frames from the server as arbitrary bytes, after a handshake
// that succeeds. The first byte chooses the size of the pieces the frames
// arrive in, whether the client pings and sends between pieces, and whether
// it starts the closing handshake at the end; then the server hangs up.
// The client reports messages within the size limit, follows every failure
// with a close, reports one close at the end of the stream and nothing after it.

#include "app/net/transport/http_client.h"
#include "app/net/transport/websocket_client.h"
#include "fuzz/fuzz_events.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/scripted_socket.h"

#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace velkani;

// The server's half of the handshake for the request the client wrote.
QByteArray handshakeAnswer(const QByteArray& request)
{
    const QByteArray field = "sec-websocket-key: ";
    const qsizetype start = request.indexOf(field);
    if (start < 0)
        std::abort(); // the client always sends its key
    const qsizetype end = request.indexOf("\r\n", start);
    const QByteArray key = request.mid(start + field.size(), end - start - field.size());
    const QByteArray accept
        = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\nconnection: Upgrade\r\nsec-websocket-accept: "
        + accept + "\r\n\r\n";
}

// What the client reported, in order.
struct Reports {
    int messages = 0;
    int closes = 0;
    bool afterClose = false;
    bool failedPending = false; // a failure not yet followed by its close
    bool unclosedFailure = false;

    void message(qsizetype size)
    {
        if (size > net_limits::kMaxWsMessage)
            std::abort();
        note();
        ++messages;
    }
    void note()
    {
        if (closes > 0)
            afterClose = true;
        if (failedPending)
            unclosedFailure = true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::ensureApplication();
    const qsizetype pieceSize = data[0] & 0x1F;
    const bool chatty = data[0] & 0x20;
    const bool closeFirst = data[0] & 0x40;
    const QByteArray frames(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const std::vector<QByteArray> pieces = fuzz::piecesOf(frames, pieceSize);

    bool answered = false;
    auto* socket = new fuzz::ScriptedSocket([&](const QByteArray& written) -> QByteArray {
        if (std::exchange(answered, true))
            return {};
        return handshakeAnswer(written) + pieces.front();
    });
    HttpClient client(std::make_shared<fuzz::ScriptedConnectionFactory>(socket));
    std::unique_ptr<WebSocketClient> ws
        = fuzz::now(WebSocketClient::connect(client, QUrl(QStringLiteral("ws://fuzz/socket"))));

    Reports reports;
    QObject::connect(
        ws.get(), &WebSocketClient::textReceived, [&](const QString& text) { reports.message(text.toUtf8().size()); });
    QObject::connect(
        ws.get(), &WebSocketClient::binaryReceived, [&](const QByteArray& bytes) { reports.message(bytes.size()); });
    QObject::connect(ws.get(), &WebSocketClient::pongReceived, [&](const QByteArray&) { reports.note(); });
    QObject::connect(ws.get(), &WebSocketClient::failed, [&](const QString&) {
        reports.note();
        reports.failedPending = true;
    });
    QObject::connect(ws.get(), &WebSocketClient::closed, [&](quint16 code, const QString&) {
        if (reports.failedPending && code != 1002)
            std::abort();
        reports.failedPending = false;
        reports.note();
        ++reports.closes;
    });

    fuzz::deliverQueued(); // the bytes that came with the handshake
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (chatty && ws->isOpen()) {
            ws->ping("p");
            ws->sendText(QStringLiteral("t"));
        }
        socket->arrive(pieces[i]);
    }
    if (closeFirst && ws->isOpen())
        ws->close(1000, "bye");
    socket->hangUp();
    fuzz::deliverQueued();

    if (reports.closes != 1 || reports.afterClose || reports.unclosedFailure || reports.failedPending || ws->isOpen())
        std::abort();
    ws.reset();
    fuzz::deliverQueued();
    return 0;
}
