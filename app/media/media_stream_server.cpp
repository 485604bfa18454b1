#include "app/media/media_stream_server.h"

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/constant_time.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/util/clock.h"
#include "app/util/worker.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <qcoro/qcoroabstractsocket.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

namespace velkani {
namespace {

using namespace std::chrono_literals;

// A request head larger than this is not a player's GET; the connection is
// closed without an answer.
constexpr qsizetype kMaxHeadBytes = 16384;
// How long a connection may take, from its accept, to send its whole request
// head, and how long to take each part of the answer, before it is dropped.
constexpr auto kHeadWait = 10s;
constexpr auto kWriteWait = 30s;
// The most answer bytes buffered for one connection: the next part of a
// chunk is written only once the peer has taken the last, so a player that
// stops reading holds this much memory, not the rest of its range.
constexpr qint64 kWriteBufferBytes = 65536;

struct Request {
    QByteArray method;
    QByteArray target;
    std::optional<QString> range;
};

// The request line and the "range" header of a complete head.
std::optional<Request> parseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1."))
        return std::nullopt;
    Request r { start[0], start[1], std::nullopt };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        if (line.first(colon).trimmed().toLower() == "range")
            r.range = QString::fromLatin1(line.sliced(colon + 1).trimmed());
    }
    return r;
}

QByteArray statusLine(int status)
{
    switch (status) {
    case 200:
        return "HTTP/1.1 200 OK\r\n";
    case 206:
        return "HTTP/1.1 206 Partial Content\r\n";
    case 404:
        return "HTTP/1.1 404 Not Found\r\n";
    case 416:
        return "HTTP/1.1 416 Range Not Satisfiable\r\n";
    default:
        return "HTTP/1.1 502 Bad Gateway\r\n";
    }
}

QByteArray emptyAnswer(int status, const QByteArray& extraHeaders = {})
{
    return statusLine(status) + extraHeaders + "content-length: 0\r\nconnection: close\r\n\r\n";
}

std::optional<qint64> decimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Reads sealed bytes [offset, offset + length) of the first local file that
// holds all of them.
std::optional<QByteArray> readLocal(const QStringList& paths, qint64 offset, qint64 length)
{
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.exists() || file.size() < offset + length || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
            continue;
        QByteArray bytes = file.read(length);
        if (bytes.size() == length)
            return bytes;
    }
    return std::nullopt;
}

// The request head up to its blank line; none when the peer sends more than
// kMaxHeadBytes without one, goes away, or is still sending after kHeadWait.
QCoro::Task<std::optional<QByteArray>> readHead(QPointer<QTcpSocket> socket)
{
    // One deadline for the whole head: a wait restarted by every byte would
    // let a peer trickling bytes hold the connection for ever.
    const auto deadline = Clock::instance().schedule(kHeadWait, [socket] {
        if (socket)
            socket->abort();
    });
    QByteArray head;
    for (;;) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            co_return std::nullopt;
        // Never read past the cap, so a head sent in one write counts whole.
        head += socket->read(kMaxHeadBytes - head.size());
        if (const qsizetype end = head.indexOf("\r\n\r\n"); end >= 0)
            co_return head.first(end);
        if (head.size() >= kMaxHeadBytes)
            co_return std::nullopt;
        if (socket->bytesAvailable() == 0) {
            // Named, not a temporary inside the co_await (GCC 12 mishandles those).
            auto wrapper = qCoro(socket.data());
            if (!co_await wrapper.waitForReadyRead(kHeadWait) || !socket)
                co_return std::nullopt;
        }
    }
}

QCoro::Task<bool> drain(QTcpSocket* socket)
{
    while (socket->bytesToWrite() > 0) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            co_return false;
        // Named, not a temporary inside the co_await (GCC 12 mishandles those).
        auto wrapper = qCoro(socket);
        if (!co_await wrapper.waitForBytesWritten(kWriteWait))
            co_return false;
    }
    co_return socket->state() == QAbstractSocket::ConnectedState;
}

// Writes bytes [from, from + length) of `bytes` at most kWriteBufferBytes at
// a time, each part once the peer has taken the one before.
QCoro::Task<bool> writeBounded(QTcpSocket* socket, QByteArray bytes, qint64 from, qint64 length)
{
    for (qint64 done = 0; done < length;) {
        const qint64 part = std::min(length - done, kWriteBufferBytes);
        socket->write(bytes.constData() + from + done, part);
        done += part;
        if (!co_await drain(socket))
            co_return false;
    }
    co_return true;
}

} // namespace

MediaStreamServer& MediaStreamServer::instance()
{
    static MediaStreamServer* server = new MediaStreamServer; // lives until the process ends
    return *server;
}

MediaStreamServer::MediaStreamServer() : m_token(hexLower(randomSecret<16>().bytes()))
{
}

MediaStreamServer::~MediaStreamServer() = default;

quint16 MediaStreamServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void MediaStreamServer::_start()
{
    if (m_server)
        return;
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        delete server;
        throw MediaStreamError("cannot listen on the loopback interface");
    }
    connect(server, &QTcpServer::newConnection, this, &MediaStreamServer::_onConnection);
    m_server = server;
}

QString MediaStreamServer::encodeComponent(const QString& id)
{
    return QString::fromLatin1(id.toUtf8().toPercentEncoding(QByteArrayLiteral("!*'()")));
}

MediaStreamRegistration MediaStreamServer::registerSource(MediaStreamSource source)
{
    // A chunk's sealed offset is its index times the sealed chunk size: a key
    // claiming more chunks than that product can hold would ask for negative ranges.
    if (source.key.n() > std::numeric_limits<qint64>::max() / MediaCryptoV2::kSealedChunkSize)
        throw MediaStreamError("video too large to address");
    _start();
    // A fresh id per registration: message ids repeat across conversations,
    // and a stale chunk of another video must never be served under a new URL.
    const QString id = QStringLiteral("s") + QString::number(++m_nextId) + u'-' + hexLower(randomSecret<4>().bytes());
    m_sources.insert(id, std::move(source));
    const QString url
        = QStringLiteral("http://127.0.0.1:") + QString::number(port()) + u'/' + m_token + u'/' + encodeComponent(id);
    return { id, url };
}

void MediaStreamServer::unregisterSource(const QString& id)
{
    if (!m_sources.remove(id))
        return;
    const QString prefix = id + u'#';
    for (qsizetype i = m_cacheOrder.size() - 1; i >= 0; --i) {
        if (m_cacheOrder[i].startsWith(prefix)) {
            m_cache.remove(m_cacheOrder[i]);
            m_cacheOrder.removeAt(i);
        }
    }
}

bool MediaStreamServer::isCached(const QString& id, qint64 index) const
{
    return m_cache.contains(id + u'#' + QString::number(index));
}

std::optional<std::pair<qint64, qint64>> MediaStreamServer::parseRange(
    const std::optional<QString>& header, qint64 size)
{
    if (!header || !header->startsWith(u"bytes=") || size <= 0)
        return std::nullopt;
    QStringView spec = QStringView(*header).sliced(6);
    const qsizetype comma = spec.indexOf(u',');
    if (comma >= 0)
        spec = spec.first(comma);
    spec = spec.trimmed();
    const qsizetype dash = spec.indexOf(u'-');
    if (dash < 0)
        return std::nullopt;
    const QStringView startText = spec.first(dash);
    const QStringView endText = spec.sliced(dash + 1);
    if (!startText.isEmpty()) {
        const auto start = decimal(startText);
        if (!start || *start >= size)
            return std::nullopt;
        if (endText.isEmpty())
            return std::pair(*start, size - 1);
        const auto end = decimal(endText);
        if (!end || *end < *start)
            return std::nullopt;
        return std::pair(*start, std::min(*end, size - 1));
    }
    const auto suffix = decimal(endText);
    if (!suffix || *suffix <= 0)
        return std::nullopt;
    return std::pair(std::max<qint64>(size - *suffix, 0), size - 1);
}

void MediaStreamServer::_onConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        _serve(socket);
}

QCoro::Task<QByteArray> MediaStreamServer::_chunk(QString id, qint64 index)
{
    const QString cacheKey = id + u'#' + QString::number(index);
    if (const auto hit = m_cache.constFind(cacheKey); hit != m_cache.constEnd())
        co_return *hit;
    const auto it = m_sources.constFind(id);
    if (it == m_sources.constEnd())
        throw MediaStreamError("source gone");
    // Copied: the registration may go away while this chunk is on its way.
    const MediaStreamSource source = *it;
    const MediaV2Key& key = source.key;
    const qint64 plainLength = MediaCryptoV2::plainChunkLength(key.size(), key.n(), index);
    const qint64 offset = index * MediaCryptoV2::kSealedChunkSize;
    const qint64 sealedLength = plainLength + MediaCryptoV2::kTagBytes;

    std::optional<QByteArray> sealed = readLocal(source.paths ? source.paths() : QStringList(), offset, sealedLength);
    if (!sealed) {
        if (!source.fetch)
            throw MediaStreamError("chunk not here");
        QByteArray fetched = co_await source.fetch(offset, offset + sealedLength - 1);
        if (fetched.size() != sealedLength)
            throw MediaStreamError("chunk: a range of the wrong length");
        sealed = std::move(fetched);
    }
    auto job = [text = key.encode(), index, bytes = std::move(*sealed)]() {
        const auto k = MediaV2Key::decode(text);
        if (!k)
            throw MediaStreamError("bad key");
        return MediaCryptoV2::openChunk(*k, static_cast<quint32>(index), bytesOf(bytes));
    };
    QByteArray plain = co_await runOnWorker(std::move(job));
    // A source unregistered meanwhile keeps nothing in the cache.
    if (m_sources.contains(id)) {
        if (!m_cache.contains(cacheKey))
            m_cacheOrder.append(cacheKey);
        m_cache.insert(cacheKey, plain);
        while (m_cacheOrder.size() > kCachedChunks)
            m_cache.remove(m_cacheOrder.takeFirst());
    }
    co_return plain;
}

QCoro::Task<> MediaStreamServer::_serve(QTcpSocket* raw)
{
    QPointer<QTcpSocket> socket(raw);
    QPointer<MediaStreamServer> self(this);
    auto finish = [&socket]() {
        if (socket) {
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    };
    try {
        const std::optional<QByteArray> head = co_await readHead(socket);
        if (!head || !socket)
            co_return finish();
        const auto request = parseHead(*head);
        if (!request) {
            socket->write(emptyAnswer(404));
            co_await drain(socket);
            co_return finish();
        }

        QByteArray path = request->target;
        if (const qsizetype q = path.indexOf('?'); q >= 0)
            path.truncate(q);
        const QList<QByteArray> segments = path.split('/');
        const bool shape = segments.size() == 3 && segments[0].isEmpty();
        const QString token = shape ? QUrl::fromPercentEncoding(segments[1]) : QString();
        const QString id = shape ? QUrl::fromPercentEncoding(segments[2]) : QString();
        const bool known = shape && constantTimeEqual(token, m_token) && m_sources.contains(id);
        if (!known || (request->method != "GET" && request->method != "HEAD")) {
            socket->write(emptyAnswer(404));
            co_await drain(socket);
            co_return finish();
        }

        const MediaStreamSource& source = *m_sources.constFind(id);
        const qint64 size = source.key.size();
        const QByteArray contentType = source.contentType.toUtf8();
        const auto range = request->range ? parseRange(request->range, size) : std::pair<qint64, qint64>(0, size - 1);
        if (!range) {
            socket->write(emptyAnswer(416, "content-range: bytes */" + QByteArray::number(size) + "\r\n"));
            co_await drain(socket);
            co_return finish();
        }
        const auto [first, last] = *range;
        const bool get = request->method == "GET";
        const qint64 firstChunk = first / MediaCryptoV2::kChunkSize;
        const qint64 lastChunk = last / MediaCryptoV2::kChunkSize;

        QByteArray firstPlain;
        if (get) {
            bool obtained = true;
            try {
                firstPlain = co_await _chunk(id, firstChunk);
            } catch (const std::exception&) {
                obtained = false;
            }
            if (!socket || !self)
                co_return finish();
            if (!obtained) {
                socket->write(emptyAnswer(502));
                co_await drain(socket);
                co_return finish();
            }
        }

        QByteArray answer = statusLine(request->range ? 206 : 200);
        answer += "content-type: " + contentType + "\r\n";
        answer += "accept-ranges: bytes\r\n";
        answer += "content-length: " + QByteArray::number(last - first + 1) + "\r\n";
        if (request->range)
            answer += "content-range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                + QByteArray::number(size) + "\r\n";
        answer += "cache-control: no-store\r\nconnection: close\r\n\r\n";
        socket->write(answer);
        if (!get) {
            co_await drain(socket);
            co_return finish();
        }

        for (qint64 index = firstChunk; index <= lastChunk; ++index) {
            // Not one conditional expression: GCC 12 destroys a co_await
            // temporary inside ?: twice.
            QByteArray plain;
            if (index == firstChunk)
                plain = std::move(firstPlain);
            else
                plain = co_await _chunk(id, index);
            if (!socket || !self)
                co_return finish();
            const qint64 base = index * MediaCryptoV2::kChunkSize;
            const qint64 from = index == firstChunk ? first - base : 0;
            const qint64 to = index == lastChunk ? last - base : plain.size() - 1;
            if (!co_await writeBounded(socket, std::move(plain), from, to - from + 1) || !socket || !self)
                co_return finish();
        }
    } catch (...) {
        // After the head has gone out the player just sees a short body.
    }
    finish();
}

} // namespace velkani
