#pragma once

// MediaStreamServer: plays sealed chunked (v2) videos to a player that can
// only read URLs. A small HTTP/1.1 server on 127.0.0.1 (a port the system
// picks) serves each registered video at
//   http://127.0.0.1:<port>/<token>/<registration id>
// answering GET and HEAD with byte ranges. Only the chunks a request touches
// are read (from the local sealed files, else from the relay) and opened, on
// the worker pool; at most four opened chunks are kept across all videos.
//
// Every registration gets an id of its own, so two videos never share cached
// chunks; unregistering drops the id's cached chunks. The token is 32
// lower-case hex digits from the secure random source, made once per server.
//
// Answers: 404 for a wrong token, an unknown id, a wrong path shape or
// method; 416 with "content-range: bytes */<size>" for a range that cannot
// be served; 502 when the first chunk of a GET cannot be obtained; otherwise
// 200, or 206 for a Range request. A request head must come whole within
// 16 KiB and 10 s of the accept, else the connection is closed unanswered;
// an answer is buffered at most 64 KiB at a time, the rest read only as the
// player takes it. Main thread only; nothing is logged here.

#include "app/crypto/media/media_v2_key.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace velkani {

// One registered video.
struct MediaStreamSource {
    MediaV2Key key;
    QString contentType = QStringLiteral("video/mp4");
    // Local files that may hold the sealed video, in the order to try.
    std::function<QStringList()> paths;
    // Reads an inclusive byte range of the sealed file from the relay; empty
    // when the video has no relay blob.
    std::function<QCoro::Task<QByteArray>(qint64 first, qint64 last)> fetch;
};

struct MediaStreamRegistration {
    QString id;
    QString url;
};

// A chunk that could not be obtained or opened.
class MediaStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MediaStreamServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kCachedChunks = 4;

    static MediaStreamServer& instance();

    MediaStreamServer();
    ~MediaStreamServer() override;

    // Starts listening on first use. Throws MediaStreamError when the
    // loopback port cannot be opened, or when the key's size is past what
    // chunk offsets can address.
    MediaStreamRegistration registerSource(MediaStreamSource source);
    void unregisterSource(const QString& id);

    // The inclusive byte range a Range header asks for, only its first range.
    static std::optional<std::pair<qint64, qint64>> parseRange(const std::optional<QString>& header, qint64 size);

    // The URL form of an id: letters, digits and - _ . ! ~ * ' ( ) kept,
    // every other UTF-8 byte as %XX.
    static QString encodeComponent(const QString& id);

    bool isCached(const QString& id, qint64 index) const;
    int cachedChunks() const { return static_cast<int>(m_cacheOrder.size()); }
    quint16 port() const;

private:
    void _start();
    void _onConnection();
    QCoro::Task<> _serve(QTcpSocket* socket);
    QCoro::Task<QByteArray> _chunk(QString id, qint64 index);

    QTcpServer* m_server = nullptr;
    QString m_token;
    quint64 m_nextId = 0;
    QHash<QString, MediaStreamSource> m_sources;
    QHash<QString, QByteArray> m_cache;
    QStringList m_cacheOrder;
};

} // namespace velkani
