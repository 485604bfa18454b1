// The velkani-relay program under hostile load, as a separate process with
// its log file on: a header byte that is not UTF-8, a 100 MB WebSocket frame
// and 20,000 requests with 1 kB headers. The process stays up, keeps
// answering, its resident memory stays under kRssBoundKb, and no token it
// was sent appears in its log file.

#include "relay/log_redaction.h"
#include "tests/relay/relay_program.h"
#include "tests/support/resident_memory.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani {
namespace {

// The relay idles at about 30 MB; holding a 100 MB frame, or a log of every
// request, would go far over this.
constexpr qint64 kRssBoundKb = 64 * 1024;
constexpr qint64 kIdleKb = 30 * 1024;
// The freed blocks AddressSanitizer keeps resident (quarantine_size_mb in
// scripts/test-sanitize).
constexpr qint64 kSanitizerQuarantineKb = 16 * 1024;

class RelayProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath(QStringLiteral("relay.jsonl"));
        relay = std::make_unique<test::RelayProgram>(dir.filePath(QStringLiteral("data")),
            QStringList { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), logPath });
        ASSERT_NE(relay->port(), 0) << "the relay did not start";
        idleKb = test::residentBytes(relay->pid()) / 1024;
    }

    // Built with AddressSanitizer the relay idles at about 105 MB (shadow
    // memory and the sanitizer's allocator) and holds its quarantine besides:
    // there the bound leaves the same room over the idle size as above.
    qint64 rssBoundKb() const
    {
        return test::kAddressSanitized ? idleKb + (kRssBoundKb - kIdleKb) + kSanitizerQuarantineKb : kRssBoundKb;
    }

    std::unique_ptr<QTcpSocket> connectRaw() const
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, relay->port());
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    // One request on `socket`; the status of its answer, 0 when none came.
    static int exchange(QTcpSocket& socket, const QByteArray& request)
    {
        socket.write(request);
        QByteArray answer;
        while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        // Every answer here has a small body: read up to its length.
        const qsizetype length = answer.indexOf("content-length: ");
        if (length >= 0) {
            const qsizetype end = answer.indexOf("\r\n", length);
            const qsizetype size = answer.mid(length + 16, end - length - 16).toLongLong();
            while (answer.size() - (answer.indexOf("\r\n\r\n") + 4) < size && socket.waitForReadyRead(5000))
                answer += socket.readAll();
        }
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    }

    bool healthy() const
    {
        auto socket = connectRaw();
        return relay->running() && exchange(*socket, "GET /api/health HTTP/1.1\r\nhost: x\r\n\r\n") == 200;
    }

    qint64 residentKb() const
    {
        const qint64 kb = test::residentBytes(relay->pid()) / 1024;
        RecordProperty("resident_kb", std::to_string(kb));
        return kb;
    }

    QByteArray logFile() const
    {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString logPath;
    std::unique_ptr<test::RelayProgram> relay;
    qint64 idleKb = 0;
};

TEST_F(RelayProcess, header_byte_that_is_not_utf8_is_logged_escaped_and_the_relay_stays_up)
{
    auto socket = connectRaw();
    EXPECT_EQ(exchange(*socket,
                  "GET /api/health HTTP/1.1\r\nhost: x\r\nx-odd: a\xff"
                  "b\r\n\r\n"),
        200);
    EXPECT_TRUE(healthy());
    EXPECT_NE(logFile().indexOf(R"("x-odd":"a\\xffb")"), -1);
}

TEST_F(RelayProcess, hundred_megabyte_frame_is_refused_and_memory_stays_bounded)
{
    auto socket = connectRaw();
    socket->write("GET /sealed/websocket HTTP/1.1\r\nhost: x\r\nupgrade: websocket\r\nconnection: Upgrade\r\n"
                  "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n");
    QByteArray handshake;
    while (!handshake.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
        handshake += socket->readAll();
    ASSERT_TRUE(handshake.startsWith("HTTP/1.1 101")) << handshake.toStdString();
    // A masked text frame declaring 100 MB, then its payload in 1 MB writes
    // until the relay closes the socket.
    const quint64 size = 100ULL * 1024 * 1024;
    QByteArray head("\x81\xff", 2);
    for (int shift = 56; shift >= 0; shift -= 8)
        head.append(char((size >> shift) & 0xff));
    head.append("\x01\x02\x03\x04", 4);
    socket->write(head);
    const QByteArray chunk(1024 * 1024, 'x');
    for (quint64 sent = 0; sent < size && socket->state() == QAbstractSocket::ConnectedState; sent += chunk.size()) {
        socket->write(chunk);
        socket->waitForBytesWritten(5000);
    }
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(5000);
    EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState) << "the frame was not refused";
    EXPECT_TRUE(healthy());
    EXPECT_LT(residentKb(), rssBoundKb());
}

TEST_F(RelayProcess, twenty_thousand_requests_with_1kB_headers_keep_memory_bounded_and_tokens_out_of_the_log)
{
    const QByteArray token = "relay-token-" + QByteArray(20, 'q');
    const QByteArray padding(1024, 'p');
    constexpr int kSockets = 4;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < kSockets; ++i)
        sockets.push_back(connectRaw());
    int answered = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray request = "GET /api/me HTTP/1.1\r\nhost: x\r\nauthorization: Bearer " + token
            + "\r\nx-velkani-device: " + token + "\r\nx-pad: " + padding + "\r\n\r\n";
        answered += exchange(*sockets[size_t(i % kSockets)], request) == 401 ? 1 : 0;
    }
    EXPECT_EQ(answered, 20000);
    EXPECT_TRUE(healthy());
    EXPECT_LT(residentKb(), rssBoundKb());
    const QByteArray log = logFile();
    EXPECT_EQ(log.indexOf(token), -1);
    EXPECT_NE(log.indexOf(QByteArray::fromStdString(relay::redacted(token))), -1);
}

} // namespace
} // namespace velkani
