// The loopback stream server, asked by curl, serving a sealed 3,000,000-byte
// video whose plaintext python3-cryptography recovers independently.
#include "app/media/media_stream_server.h"

#include "app/crypto/media/media_seal.h"
#include "tests/media/python_oracle.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/resident_memory.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <qcoro/qcoroprocess.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

namespace velkani::test {
namespace {

// Two full chunks of 1,048,576 bytes and a short last one of 902,848, so the tests cover chunk
// indices 0, 1 and 2.
constexpr qint64 kSize = 3000000;
constexpr qint64 C = 1048576;

// A reply with no header file keeps status 0 and empty fields. If a header name comes twice, the
// later value replaces the earlier one.
struct Reply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// i * 131 alone would repeat every 256 bytes. The shifted term adds 1 for each 8192 bytes, so byte
// 0 is 0 and byte 8192 is 1, and data served from a slightly wrong offset shows up as a mismatch.
QByteArray pattern(qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 131 + (i >> 13)) & 0xff);
    return out;
}

// The sealed file, its key and the plaintext are made once and shared by the whole suite, so tests
// must not change them. Each test gets its own server, and with it an empty chunk cache, and its
// own work directory, which outlives the server because it is declared first.
class MediaStreamServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_plain = pattern(kSize);
        QFile plain(s_dir->filePath(QStringLiteral("plain")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write(s_plain);
        // Closing writes out what QFile still buffers; sealFile reads the file by name and would
        // otherwise miss the end of it.
        plain.close();
        s_key = new MediaV2Key(await(MediaCryptoV2::sealFile(plain.fileName(), sealedPath())));
    }
    static void TearDownTestSuite()
    {
        delete s_key;
        delete s_dir;
    }
    static QString sealedPath() { return s_dir->filePath(QStringLiteral("sealed")); }

    // The paths are handed over as a callback that returns a copy, and an empty fetch means that
    // the source has local files only.
    MediaStreamRegistration add(QStringList paths = { sealedPath() }, decltype(MediaStreamSource::fetch) fetch = {})
    {
        MediaStreamSource source { *s_key, QStringLiteral("video/mp4"), [paths] { return paths; }, std::move(fetch) };
        return server.registerSource(std::move(source));
    }

    // Runs curl on the event loop, so the server in this thread can answer.
    Reply curl(const QString& url, QStringList args = {})
    {
        const QString headers = work.filePath(QStringLiteral("headers"));
        const QString body = work.filePath(QStringLiteral("body"));
        // Files left by an earlier request in the same test must go, or a reply without a body
        // would appear to have the old one.
        QFile::remove(headers);
        QFile::remove(body);
        args << QStringLiteral("-s") << QStringLiteral("--max-time") << QStringLiteral("20") << QStringLiteral("-D")
             << headers << QStringLiteral("-o") << body << url;
        // The arguments are passed by value so that they live in the coroutine's frame across its
        // suspensions. curl gives up after 20 s, before the 30 s wait for the process ends.
        auto run = [](QStringList a) -> QCoro::Task<int> {
            QProcess process;
            auto wrapper = qCoro(process);
            co_await wrapper.start(QStringLiteral("curl"), a);
            co_await wrapper.waitForFinished(30000);
            co_return process.exitCode();
        };
        // Without a fail option curl exits with 0 for 404, 416 and 502 too, so this checks the
        // transfer only and the callers check the status.
        EXPECT_EQ(await(run(args)), 0) << url.toStdString();
        Reply reply;
        QFile h(headers);
        if (h.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = h.readAll().split('\n');
            if (!lines.isEmpty())
                reply.status = lines[0].split(' ').value(1).toInt();
            // Splitting at line feeds leaves a carriage return on each line, which trimmed() takes
            // off the value. The blank line that ends the head has no colon and is skipped.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    reply.headers.insert(lines[i].first(colon).toLower(), lines[i].sliced(colon + 1).trimmed());
            }
        }
        QFile b(body);
        if (b.open(QIODevice::ReadOnly))
            reply.body = b.readAll();
        return reply;
    }
    // The spec goes out as a plain header, so malformed ranges reach the server exactly as
    // written.
    Reply range(const QString& url, const char* spec)
    {
        return curl(url, { QStringLiteral("-H"), QStringLiteral("Range: ") + QString::fromLatin1(spec) });
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline MediaV2Key* s_key = nullptr;
    static inline QByteArray s_plain;
    QTemporaryDir work;
    MediaStreamServer server;
};

TEST_F(MediaStreamServerTest, whole_range_gives_206_with_the_bytes_python_decrypts)
{
    const auto reg = add();
    EXPECT_TRUE(reg.url.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())));
    const Reply r = range(reg.url, "bytes=0-");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.headers.value("content-type"), "video/mp4");
    EXPECT_EQ(r.headers.value("accept-ranges"), "bytes");
    EXPECT_EQ(r.headers.value("content-length"), "3000000");
    EXPECT_EQ(r.headers.value("content-range"), "bytes 0-2999999/3000000");
    EXPECT_EQ(r.headers.value("cache-control"), "no-store");

    const QString independent = work.filePath(QStringLiteral("python_plain"));
    // The oracle gets nothing but the sealed file and the encoded key. Its plaintext is compared
    // both with the pattern and with the served body, so a fault shared by sealing and serving
    // cannot hide.
    const Json out = runMediaOracle("media_oracle.py",
        Json::array({ { { "op", "v2_open" }, { "sealed", sealedPath().toStdString() },
            { "key", s_key->encode().toStdString() }, { "out", independent.toStdString() } } }));
    ASSERT_TRUE(out.is_array());
    EXPECT_TRUE(out[0].value("root_ok", false));
    QFile f(independent);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray theirs = f.readAll();
    EXPECT_EQ(theirs, s_plain);
    EXPECT_TRUE(r.body == theirs);
}

TEST_F(MediaStreamServerTest, partial_ranges_open_only_the_chunks_they_touch)
{
    const auto reg = add();
    // A suffix range counts from the end: 3000000 - 500 = 2999500. That lies in chunk 2, which
    // starts at 2097152, so the other two must stay unopened.
    Reply r = range(reg.url, "bytes=-500");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.headers.value("content-range"), "bytes 2999500-2999999/3000000");
    EXPECT_TRUE(r.body == s_plain.sliced(2999500));
    EXPECT_TRUE(server.isCached(reg.id, 2));
    EXPECT_FALSE(server.isCached(reg.id, 0));
    EXPECT_FALSE(server.isCached(reg.id, 1));

    // Sixteen bytes across a chunk boundary: six from the end of chunk 0 and ten from the start of
    // chunk 1, joined without a gap.
    r = range(reg.url, "bytes=1048570-1048585");
    EXPECT_EQ(r.body.size(), 16);
    EXPECT_TRUE(r.body == s_plain.sliced(C - 6, 16));
    EXPECT_TRUE(server.isCached(reg.id, 0) && server.isCached(reg.id, 1));

    // Of several ranges only the first is answered, as a plain 206. An end beyond the file, as in
    // the next request, is cut back to the last byte.
    r = range(reg.url, "bytes=0-9, 20-29");
    EXPECT_EQ(r.headers.value("content-range"), "bytes 0-9/3000000");
    EXPECT_TRUE(r.body == s_plain.first(10));
    r = range(reg.url, "bytes=0-99999999");
    EXPECT_EQ(r.headers.value("content-range"), "bytes 0-2999999/3000000");
    EXPECT_EQ(r.body.size(), kSize);
}

TEST_F(MediaStreamServerTest, no_range_gives_200_and_bad_ranges_give_416)
{
    const auto reg = add();
    Reply r = curl(reg.url);
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.headers.contains("content-range"));
    EXPECT_TRUE(r.body == s_plain);
    // In turn: a start just past the last byte, an end before the start, a foreign unit, a start
    // that is no number, and a suffix of no bytes. Each 416 still tells the client the full size.
    for (const char* spec : { "bytes=3000000-", "bytes=5-2", "items=0-5", "bytes=x-5", "bytes=-0" }) {
        SCOPED_TRACE(spec);
        r = range(reg.url, spec);
        EXPECT_EQ(r.status, 416);
        EXPECT_EQ(r.headers.value("content-range"), "bytes */3000000");
        EXPECT_TRUE(r.body.isEmpty());
    }
}

TEST_F(MediaStreamServerTest, head_answers_headers_without_opening_a_chunk)
{
    const auto reg = add();
    const Reply r
        = curl(reg.url, { QStringLiteral("-I"), QStringLiteral("-H"), QStringLiteral("Range: bytes=100-199") });
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.headers.value("content-length"), "100");
    EXPECT_EQ(r.headers.value("content-range"), "bytes 100-199/3000000");
    // The lengths come from the size in the key, so a HEAD request needs no chunk to be decrypted.
    EXPECT_EQ(server.cachedChunks(), 0);
}

TEST_F(MediaStreamServerTest, wrong_token_unknown_id_bad_shape_or_method_give_404)
{
    const auto reg = add();
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    // Split at slashes, the URL gives the scheme, an empty field, host and port, then the token as
    // field 3 and the id as field 4.
    const QString token = reg.url.section(u'/', 3, 3);
    QString wrongToken = token;
    // The swapped digit always differs from the one it replaces, and the token keeps its length,
    // so only its content is wrong.
    wrongToken[0] = token.startsWith(u'0') ? u'1' : u'0';
    // A wrong token with a good id, a good token with an unknown id, a path without an id, and one
    // with a part too many.
    for (const QString& url : { base + wrongToken + u'/' + reg.id, base + token + QStringLiteral("/s999-00000000"),
             base + token, reg.url + QStringLiteral("/extra") }) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(curl(url).status, 404);
    }
    EXPECT_EQ(curl(reg.url, { QStringLiteral("-X"), QStringLiteral("POST") }).status, 404);
    // The same URL was valid until now, so its 404 comes from the registration being gone.
    server.unregisterSource(reg.id);
    EXPECT_EQ(curl(reg.url).status, 404);
}

TEST_F(MediaStreamServerTest, missing_local_chunks_come_from_the_relay_or_give_502)
{
    const QString shortCopy = work.filePath(QStringLiteral("short"));
    QFile sealed(sealedPath());
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    QFile part(shortCopy);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    // Each full chunk grows by 16 bytes when sealed, so chunk 0 takes the first C + 16 bytes of
    // the file.
    part.write(sealed.read(C + 16)); // only chunk 0 is here
    part.close();

    std::vector<std::pair<qint64, qint64>> asked;
    // Both ends are inclusive, hence the + 1 in the length. Recording each call shows how much the
    // server asks for.
    auto fetch = [&asked](qint64 first, qint64 last) -> QCoro::Task<QByteArray> {
        asked.emplace_back(first, last);
        QFile f(sealedPath());
        f.open(QIODevice::ReadOnly);
        f.seek(first);
        co_return f.read(last - first + 1);
    };
    const auto withRelay = add({ work.filePath(QStringLiteral("absent")), shortCopy }, fetch);
    // The range ends five bytes into chunk 1, yet a chunk opens only as a whole, so all of sealed
    // chunk 1 is asked for: bytes 1048592 to 2097183. Chunk 0 is not asked for, as the second path
    // has it; the first path does not exist and is passed over.
    Reply r = range(withRelay.url, "bytes=0-1048580");
    EXPECT_TRUE(r.body == s_plain.first(1048581));
    EXPECT_EQ(asked, (std::vector<std::pair<qint64, qint64>> { { C + 16, 2 * (C + 16) - 1 } }));

    // Byte 2000000 lies in chunk 1, which the short copy lacks, and this source has no fetch to
    // fall back on.
    const auto localOnly = add({ shortCopy });
    EXPECT_EQ(range(localOnly.url, "bytes=2000000-").status, 502);
    auto wrongLength = [](qint64, qint64) -> QCoro::Task<QByteArray> { co_return QByteArray(10, 'x'); };
    EXPECT_EQ(range(add({ shortCopy }, wrongLength).url, "bytes=2000000-").status, 502);
    // A tampered chunk fails to open: 502 as well.
    auto tampered
        = [](qint64 first, qint64 last) -> QCoro::Task<QByteArray> { co_return QByteArray(last - first + 1, 't'); };
    EXPECT_EQ(range(add({ shortCopy }, tampered).url, "bytes=2000000-").status, 502);
}

TEST_F(MediaStreamServerTest, cache_keeps_four_chunks_and_forgets_unregistered_sources)
{
    const auto a = add();
    const auto b = add();
    // Five chunks are opened in the order a0, a1, b0, b2, b1. The limit of four counts over both
    // sources, so the fifth pushes out a0, the one opened first.
    range(a.url, "bytes=0-0");
    range(a.url, "bytes=1048576-1048576");
    range(b.url, "bytes=0-0");
    EXPECT_FALSE(server.isCached(b.id, 1)); // registrations never share chunks
    range(b.url, "bytes=2097152-2097152");
    range(b.url, "bytes=1048576-1048576");
    EXPECT_EQ(server.cachedChunks(), 4);
    EXPECT_FALSE(server.isCached(a.id, 0));
    EXPECT_TRUE(server.isCached(a.id, 1));
    // Unregistering frees the source's chunks at once and leaves those of the other source alone:
    // of four, a1 goes and three remain.
    server.unregisterSource(a.id);
    EXPECT_FALSE(server.isCached(a.id, 1));
    EXPECT_EQ(server.cachedChunks(), 3);
    EXPECT_TRUE(server.isCached(b.id, 0) && server.isCached(b.id, 1) && server.isCached(b.id, 2));
}

// The path part of a registration's URL, for requests written by hand.
QByteArray pathOf(const MediaStreamRegistration& reg)
{
    return reg.url.section(u'/', 3).prepend(u'/').toLatin1();
}

// Everything the server sends on one connection before it closes.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // The server runs in this same thread, so waiting has to go through the event loop; a blocking
    // wait would keep it from answering.
    EXPECT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write(request);
    QByteArray answer;
    // The loop ends only when the server closes, although the request does not ask for that. The
    // last readAll below picks up bytes that came in between the read and the state check.
    EXPECT_TRUE(waitUntil([&] {
        answer += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    })) << "the server kept the connection open";
    return answer + client.readAll();
}

TEST_F(MediaStreamServerTest, head_over_the_cap_in_one_write_is_refused)
{
    const auto reg = add();
    // The limit on the head lies between the first two rows. The last row is far above it, and a
    // refused request gets no reply at all, just a closed connection.
    const struct {
        qsizetype padding;
        bool served;
    } rows[] = { { 15000, true }, { 20000, false }, { 200000, false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.padding);
        // The head goes out in one write with its closing blank line, so the limit must hold even
        // when a complete head is already waiting to be parsed.
        const QByteArray request = "GET " + pathOf(reg)
            + " HTTP/1.1\r\nrange: bytes=0-9\r\nx-pad: " + QByteArray(row.padding, 'a') + "\r\n\r\n";
        const QByteArray answer = exchange(server.port(), request);
        if (row.served)
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 206")) << answer.left(40).toStdString();
        else
            EXPECT_TRUE(answer.isEmpty()) << answer.left(40).toStdString();
    }
}

TEST_F(MediaStreamServerTest, head_trickled_a_byte_at_a_time_is_cut_at_the_head_limit)
{
    using namespace std::chrono_literals;
    ManualClock clock;
    const auto reg = add();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    VELKANI_WAIT_TRUE(client.state() == QAbstractSocket::ConnectedState);
    drainEvents(); // the server has taken the connection

    const QByteArray request = "GET " + pathOf(reg) + " HTTP/1.1\r\n\r\n";
    std::chrono::seconds sent { 0 };
    // The pause of 8 s is shorter than the 10 s limit, so a limit restarted by each byte would
    // never run out. It has to count from the start of the head.
    for (qsizetype i = 0; i < request.size() && client.state() == QAbstractSocket::ConnectedState; ++i) {
        client.write(request.mid(i, 1));
        // The byte must have left the client and been taken by the server before the clock moves,
        // or the pause would be measured against the wrong state.
        VELKANI_WAIT_TRUE(client.bytesToWrite() == 0);
        drainEvents();
        clock.advance(8s);
        sent += 8s;
        drainEvents();
        // At 40 s only five bytes have been sent, so the request is never complete and a close can
        // only come from the time limit.
        if (sent >= 40s)
            break;
    }
    VELKANI_WAIT_TRUE(client.state() == QAbstractSocket::UnconnectedState);
    EXPECT_LE(sent, 16s); // cut at 10 s, during the second pause
    EXPECT_TRUE(client.readAll().isEmpty());
}

// A client socket that never reads. Its small receive buffer and segment
// size keep the server's kernel buffers small too (they grow with the
// peer's segment size), so what the server does not send stays in its own
// memory, as it would for a player on a slow link.
int connectNonReading(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Both options are set before connect, because the handshake tells the peer the receive window
    // and the segment size.
    const int small = 4096;
    const int segment = 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the descriptor is closed here and -1 returned; otherwise the caller owns it and
    // must close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Counts the bytes waiting without taking any, so the receive buffer stays full. An error counts
// as nothing waiting.
int readable(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

TEST_F(MediaStreamServerTest, unread_ranges_keep_the_write_buffers_bounded)
{
    constexpr int kClients = 500;
    // Without a cap each connection buffers its whole 1 MiB range: 500 MiB.
    constexpr qint64 kBoundBytes = 96LL * 1024 * 1024;
    rlimit files {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // Both ends of each connection are in this process, so 500 clients need 1000 descriptors
    // besides those already open. The limit is raised towards 2000 as far as the hard limit
    // allows, and 1500 are required.
    if (files.rlim_cur < 4 * kClients) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * kClients);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    ASSERT_GE(files.rlim_cur, rlim_t(3 * kClients));

    const auto reg = add();
    // With chunk 0 opened before the first measurement, the growth measured later is that of the
    // connections and not of decrypting.
    ASSERT_EQ(range(reg.url, "bytes=0-1048575").body.size(), C); // chunk 0 now cached
    const QByteArray request = "GET " + pathOf(reg) + " HTTP/1.1\r\nrange: bytes=0-1048575\r\n\r\n";
    const qint64 before = test::residentBytes();
    ASSERT_GT(before, 0);

    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        const int fd = connectNonReading(server.port());
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
        if (i % 20 == 19)
            drainEvents(); // the server accepts before the backlog fills
    }
    // Once each client has some bytes, each answer has begun and the server has filled whatever it
    // is going to buffer.
    VELKANI_WAIT_TRUE_FOR(std::all_of(clients.begin(), clients.end(), [](int fd) { return readable(fd) > 0; }), 20000);
    drainEvents();
    // Measured while the clients are still open, since closing them would let the server drop its
    // buffers. The bound leaves about 196 KiB for each of the 500 connections.
    const qint64 grown = test::residentBytes() - before;
    for (const int fd : clients)
        ::close(fd);
    drainEvents();
    EXPECT_LT(grown, kBoundBytes) << "resident memory grew by " << grown / 1048576 << " MiB";
}

TEST_F(MediaStreamServerTest, sizes_past_what_chunk_offsets_hold_are_refused)
{
    // Only the claimed size and the chunk count made from it differ from the real key; registering
    // opens no chunk, so no such file is needed.
    const auto keyOfSize = [](qint64 size) {
        return MediaV2Key(s_key->key(), s_key->np(), MediaV2Key::chunksFor(size), size, s_key->root());
    };
    // The most sealed chunks whose total length still fits in a qint64. One more full chunk would
    // take the sealed length past it, as the second size in the loop does.
    const qint64 largestChunks = std::numeric_limits<qint64>::max() / MediaCryptoV2::kSealedChunkSize;
    for (const qint64 size : { std::numeric_limits<qint64>::max(), (largestChunks + 1) * MediaV2Key::kChunkSize }) {
        SCOPED_TRACE(size);
        EXPECT_THROW(server.registerSource(MediaStreamSource { keyOfSize(size) }), MediaStreamError);
    }
    // The largest size whose last chunk's offset still fits is served as any other.
    EXPECT_NO_THROW(server.registerSource(MediaStreamSource { keyOfSize(largestChunks * MediaV2Key::kChunkSize) }));
}

TEST(MediaStreamRangeTest, parse_range_follows_the_first_range_only)
{
    const auto some = [](qint64 a, qint64 b) { return std::optional<std::pair<qint64, qint64>>({ a, b }); };
    // The size is 1000, so the last valid position is 999. Spaces around the first range are
    // allowed, while a sign before a number or a unit in another case is not.
    const struct {
        const char* header;
        std::optional<std::pair<qint64, qint64>> want;
    } rows[] = {
        { "bytes=0-", some(0, 999) },
        { "bytes=10-19", some(10, 19) },
        { "bytes=990-5000", some(990, 999) },
        { "bytes=-100", some(900, 999) },
        { "bytes=-5000", some(0, 999) },
        { "bytes= 5-6 ,7-8", some(5, 6) },
        { "bytes=1000-", std::nullopt },
        { "bytes=6-5", std::nullopt },
        { "bytes=-", std::nullopt },
        { "bytes=5", std::nullopt },
        { "bytes=+5-6", std::nullopt },
        { "Bytes=0-1", std::nullopt },
        { "bytes=-0", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.header);
        EXPECT_EQ(MediaStreamServer::parseRange(QString::fromLatin1(row.header), 1000), row.want);
    }
    // A missing header and a bad one both give no range, so the caller has to tell them apart to
    // answer 200 or 416. An empty file has no byte that a range could name.
    EXPECT_FALSE(MediaStreamServer::parseRange(std::nullopt, 1000));
    EXPECT_FALSE(MediaStreamServer::parseRange(QStringLiteral("bytes=0-"), 0));
    // A slash is escaped, so an encoded part cannot add a path segment, and ü becomes its two
    // UTF-8 bytes C3 and BC.
    EXPECT_EQ(MediaStreamServer::encodeComponent(QStringLiteral("a b/ü!*'()~-_.")),
        QStringLiteral("a%20b%2F%C3%BC!*'()~-_."));
}

} // namespace
} // namespace velkani::test
