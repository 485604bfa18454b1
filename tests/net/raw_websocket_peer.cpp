/*
 * Speaks just enough of the server side of WebSocket for a test to script the rest. Bytes from
 * each socket collect in its Connection buffer; onReadable() answers the upgrade once, then cuts
 * the buffer into frames and records them. Pings and closes are recorded like other frames and get
 * no reply. Writing goes to the connection upgraded last.
 */
#include "tests/net/raw_websocket_peer.h"

#include <QCryptographicHash>

namespace velkani::test {
namespace {

// The name must be given in lower case, since only the line's side is lowered. The first match
// wins, and a missing header gives an empty value.
QByteArray headerValue(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray upgradeAnswer(const QByteArray& head)
{
    const QByteArray key = headerValue(head, "sec-websocket-key");
    // The key is hashed as the base64 text the client sent, without decoding it first.
    const QByteArray accept
        = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
        + accept + "\r\n\r\n";
}

// Takes one whole masked frame off the front of `buffer`: {opcode, payload},
// or an opcode of -1 while the frame is incomplete.
std::pair<int, QByteArray> takeFrame(QByteArray& buffer)
{
    // Going through quint8 keeps bytes from 0x80 up from turning negative and spoiling the shifts
    // below.
    const auto byte = [&buffer](qsizetype i) { return quint64(quint8(buffer[i])); };
    if (buffer.size() < 2)
        return { -1, {} };
    qsizetype at = 2;
    quint64 length = byte(1) & 0x7f;
    const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (buffer.size() < at + extra + 4)
        return { -1, {} };
    // The extended length is big-endian: the bytes 0x01 0x2c give 1 * 256 + 44 = 300.
    if (extra > 0) {
        length = 0;
        for (int i = 0; i < extra; ++i)
            length = length << 8 | byte(at + i);
        at += extra;
    }
    const QByteArray mask = buffer.mid(at, 4);
    at += 4;
    // Nothing has been removed from the buffer yet, so an incomplete frame is simply parsed again
    // from its start when more bytes arrive.
    if (quint64(buffer.size() - at) < length)
        return { -1, {} };
    QByteArray payload = buffer.mid(at, qsizetype(length));
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(payload[i] ^ mask[i % 4]);
    const int opcode = int(byte(0) & 0x0f);
    buffer.remove(0, at + qsizetype(length));
    return { opcode, payload };
}

} // namespace

// Held by pointer in m_connections, so the reference captured by the readyRead handler stays valid
// while the vector grows.
struct RawWebSocketPeer::Connection {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray buffer;
    int number = 0; // 0 until upgraded
};

RawWebSocketPeer::RawWebSocketPeer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* accepted = m_server.nextPendingConnection()) {
            auto connection = std::make_unique<Connection>();
            connection->socket.reset(accepted);
            Connection* raw = connection.get();
            m_connections.push_back(std::move(connection));
            QObject::connect(accepted, &QIODevice::readyRead, accepted, [this, raw] { onReadable(*raw); });
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

RawWebSocketPeer::~RawWebSocketPeer()
{
    for (auto& connection : m_connections)
        connection->socket->abort();
}

void RawWebSocketPeer::onReadable(Connection& connection)
{
    connection.buffer += connection.socket->readAll();
    if (connection.number == 0) {
        const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        connection.socket->write(upgradeAnswer(connection.buffer.left(end)));
        // Bytes after the head stay in the buffer: frames that came along with the upgrade request
        // are read by the loop below.
        connection.buffer.remove(0, end + 4);
        connection.number = ++m_upgraded;
        m_newest = connection.socket.get();
    }
    for (auto frame = takeFrame(connection.buffer); frame.first >= 0; frame = takeFrame(connection.buffer))
        m_framesIn.push_back(Frame { connection.number, frame.first, std::move(frame.second) });
}

void RawWebSocketPeer::sendRaw(const QByteArray& bytes)
{
    if (m_newest)
        m_newest->write(bytes);
}

void RawWebSocketPeer::sendText(const QByteArray& utf8)
{
    QByteArray head;
    head += char(0x81); // FIN, text
    if (utf8.size() < 126) {
        head += char(utf8.size());
    } else {
        head += char(126);
        head += char((utf8.size() >> 8) & 0xff);
        head += char(utf8.size() & 0xff);
    }
    sendRaw(head + utf8);
}

QByteArray RawWebSocketPeer::invalidFrame()
{
    // The explicit size keeps the zero byte, which would otherwise end the string. 0xc1 is FIN
    // (0x80), RSV1 (0x40) and the text opcode (1); the second byte is a length of 0.
    return QByteArray("\xc1\x00", 2);
}

} // namespace velkani::test
