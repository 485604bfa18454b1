// The relay within its limits, over raw sockets: oversize heads and bodies
// are refused before they are read, slow heads, slow bodies and idle
// sockets are closed at their time limits (set short here), and the
// in-memory log keeps only its newest lines.

#include "relay/relay_server.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace velkani {
namespace {

class RelayLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.addStandardRoutes();
        server.route("POST", QStringLiteral("/echo"),
            [](const relay::RelayRequest& request) { return relay::RelayResponse::text(200, request.body); });
        server.webSocket(QStringLiteral("/ws"), {});
    }

    void start(relay::RelayLimits limits = {})
    {
        server.setLimits(limits);
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    std::unique_ptr<QTcpSocket> connectRaw()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    // Waits until the relay closes the socket; what it sent before is the answer.
    static QByteArray answerBeforeClose(QTcpSocket& socket, int timeoutMs = 5000)
    {
        QByteArray answer;
        ::velkani::test::waitUntil(
            [&] {
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            std::chrono::milliseconds(timeoutMs));
        answer += socket.readAll();
        return answer;
    }

    relay::RelayServer server;
    quint16 port = 0;
};

TEST_F(RelayLimitsTest, oversize_declared_body_is_refused_413_before_it_is_read)
{
    start();
    auto socket = connectRaw();
    // 1 GB declared, 3 bytes sent: the answer comes from the declaration alone.
    socket->write("POST /echo HTTP/1.1\r\nhost: x\r\ncontent-length: 1073741824\r\n\r\nabc");
    QElapsedTimer elapsed;
    elapsed.start();
    const QByteArray answer = answerBeforeClose(*socket);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 ")) << answer.toStdString();
    EXPECT_NE(answer.indexOf(R"("error":"too_large")"), -1);
    EXPECT_NE(answer.indexOf(R"("max_bytes":)" + QByteArray::number(relay::RelayLimits {}.maxBodyBytes)), -1);
    EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
    EXPECT_LT(elapsed.elapsed(), 2000);
}

TEST_F(RelayLimitsTest, route_body_limit_refuses_a_larger_body_unread_and_takes_one_within_it)
{
    server.limitBody("POST", QStringLiteral("/echo"), 10);
    start();
    auto over = connectRaw();
    over->write("POST /echo HTTP/1.1\r\nhost: x\r\ncontent-length: 11\r\n\r\n");
    EXPECT_TRUE(answerBeforeClose(*over).startsWith("HTTP/1.1 413 "));
    // Chunked bodies declare nothing: what arrives is counted.
    auto chunked = connectRaw();
    chunked->write(
        "POST /echo HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n8\r\n12345678\r\n8\r\n12345678\r\n");
    EXPECT_TRUE(answerBeforeClose(*chunked).startsWith("HTTP/1.1 413 "));
    auto within = connectRaw();
    within->write("POST /echo HTTP/1.1\r\nhost: x\r\nconnection: close\r\ncontent-length: 10\r\n\r\n0123456789");
    const QByteArray answer = answerBeforeClose(*within);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 "));
    EXPECT_TRUE(answer.endsWith("0123456789"));
}

TEST_F(RelayLimitsTest, oversize_head_is_refused_431)
{
    relay::RelayLimits limits;
    limits.maxHeadBytes = 4096;
    start(limits);
    auto socket = connectRaw();
    socket->write("GET /api/health HTTP/1.1\r\nhost: x\r\nx-big: " + QByteArray(5000, 'a') + "\r\n\r\n");
    EXPECT_TRUE(answerBeforeClose(*socket).startsWith("HTTP/1.1 431 "));
    auto fits = connectRaw();
    fits->write(
        "GET /api/health HTTP/1.1\r\nhost: x\r\nconnection: close\r\nx-big: " + QByteArray(3000, 'a') + "\r\n\r\n");
    EXPECT_TRUE(answerBeforeClose(*fits).startsWith("HTTP/1.1 200 "));
}

// A slow client at each stage is cut at that stage's limit, and bytes that
// trickle in do not restart it.
TEST_F(RelayLimitsTest, slow_head_slow_body_and_idle_socket_are_closed_at_their_limits)
{
    relay::RelayLimits limits;
    limits.idleMs = 400;
    limits.headMs = 400;
    limits.bodyMs = 400;
    limits.maxBodyBytes = 2LL * 1024 * 1024 * 1024; // so a declared 1 GB is waited for
    start(limits);
    struct Row {
        const char* name;
        std::vector<QByteArray> pieces; // one every 100 ms
        const char* answer; // what the relay sends before it closes
    };
    const std::vector<Row> rows {
        { "idle", {}, "" },
        { "head",
            { "GET /api/health HTTP/1.1\r\n", "x-a: 1\r\n", "x-b: 2\r\n", "x-c: 3\r\n", "x-d: 4\r\n", "x-e: 5\r\n",
                "x-f: 6\r\n" },
            "HTTP/1.1 408 " },
        { "body",
            { "POST /echo HTTP/1.1\r\nhost: x\r\ncontent-length: 1073741824\r\n\r\nabc", "d", "e", "f", "g", "h" },
            "HTTP/1.1 408 " },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto socket = connectRaw();
        QElapsedTimer elapsed;
        elapsed.start();
        for (const QByteArray& piece : row.pieces) {
            socket->write(piece);
            socket->flush();
            ::velkani::test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
            if (socket->state() == QAbstractSocket::UnconnectedState)
                break;
        }
        const QByteArray answer = answerBeforeClose(*socket);
        EXPECT_TRUE(answer.startsWith(row.answer)) << answer.toStdString();
        EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
        EXPECT_GE(elapsed.elapsed(), 350);
        EXPECT_LT(elapsed.elapsed(), 3000);
    }
}

TEST_F(RelayLimitsTest, keep_alive_connection_goes_idle_after_its_answer)
{
    relay::RelayLimits limits;
    limits.idleMs = 300;
    start(limits);
    auto socket = connectRaw();
    socket->write("GET /api/health HTTP/1.1\r\nhost: x\r\n\r\n");
    VELKANI_WAIT_TRUE(socket->readAll().startsWith("HTTP/1.1 200 "));
    EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    VELKANI_WAIT_TRUE(socket->state() == QAbstractSocket::UnconnectedState);
}

TEST_F(RelayLimitsTest, websocket_over_its_message_size_or_left_idle_is_closed)
{
    relay::RelayLimits limits;
    limits.maxFrameBytes = 1024;
    limits.maxMessageBytes = 1024;
    limits.idleMs = 300;
    start(limits);
    const QUrl url(QStringLiteral("ws://127.0.0.1:") + QString::number(port) + QStringLiteral("/ws"));
    QWebSocket big;
    big.open(url);
    VELKANI_WAIT_TRUE(big.state() == QAbstractSocket::ConnectedState);
    big.sendTextMessage(QString(2000, u'x'));
    VELKANI_WAIT_TRUE(big.state() == QAbstractSocket::UnconnectedState);
    EXPECT_EQ(big.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_TRUE(server.logOf(QStringLiteral("ws_frame")).empty());

    QWebSocket quiet;
    quiet.open(url);
    VELKANI_WAIT_TRUE(quiet.state() == QAbstractSocket::ConnectedState);
    QElapsedTimer elapsed;
    elapsed.start();
    VELKANI_WAIT_TRUE(quiet.state() == QAbstractSocket::UnconnectedState);
    EXPECT_GE(elapsed.elapsed(), 250);
    EXPECT_EQ(quiet.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
}

TEST_F(RelayLimitsTest, log_keeps_only_its_newest_lines_within_both_caps)
{
    relay::RelayLimits limits;
    limits.logLines = 5;
    start(limits);
    auto socket = connectRaw();
    for (int i = 0; i < 12; ++i) {
        socket->write("GET /api/health?n=" + QByteArray::number(i) + " HTTP/1.1\r\nhost: x\r\n\r\n");
        VELKANI_WAIT_TRUE(socket->readAll().startsWith("HTTP/1.1 200 "));
    }
    ASSERT_EQ(server.log().size(), 5u);
    EXPECT_EQ(server.log().front()["query"], "n=7");
    EXPECT_EQ(server.log().back()["query"], "n=11");

    limits.logLines = 1000;
    limits.logBytes = 2000;
    server.setLimits(limits);
    for (int i = 0; i < 20; ++i) {
        socket->write("GET /api/health HTTP/1.1\r\nhost: x\r\nx-pad: " + QByteArray(300, 'p') + "\r\n\r\n");
        VELKANI_WAIT_TRUE(socket->readAll().startsWith("HTTP/1.1 200 "));
    }
    size_t bytes = 0;
    for (const Json& line : server.log())
        bytes += line.dump().size() + 1;
    EXPECT_LE(bytes, 2000u);
    EXPECT_GE(server.log().size(), 2u);
    EXPECT_TRUE(server.log().back()["headers"].contains("x-pad"));
}

} // namespace
} // namespace velkani

namespace velkani {
namespace {

// One request on its own connection; the status of the answer, 0 when none came.
int statusOf(QTcpSocket& socket, const QByteArray& request)
{
    socket.write(request);
    QByteArray answer;
    ::velkani::test::waitUntil(
        [&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::milliseconds(5000));
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray echoRequest(qsizetype bodyBytes, const QByteArray& extraHeaders = {})
{
    return "POST /echo HTTP/1.1\r\nhost: x\r\n" + extraHeaders + "content-length: " + QByteArray::number(bodyBytes)
        + "\r\n\r\n" + QByteArray(bodyBytes, 'b');
}

TEST_F(RelayLimitsTest, anonymous_bodies_past_their_address_budget_are_refused_429_and_signed_in_ones_are_not)
{
    relay::RelayLimits limits;
    limits.anonymousBurstBytes = 64 * 1024;
    limits.anonymousBytesPerSecond = 1; // nothing comes back within the test
    limits.anonymousRequestCost = 1024;
    limits.maxAnonymousBodyBytes = 32 * 1024;
    server.setSignedIn([](const relay::RelayRequest& head) { return head.header("authorization") == "Bearer ok"; });
    start(limits);
    // Three of 20 kB fit in 64 kB with their costs; the fourth does not.
    for (const int expected : { 200, 200, 200, 429 }) {
        auto socket = connectRaw();
        EXPECT_EQ(statusOf(*socket, echoRequest(20 * 1024)), expected);
    }
    // Over the anonymous body limit: refused by its size, not counted.
    auto large = connectRaw();
    EXPECT_EQ(statusOf(*large, echoRequest(40 * 1024)), 413);
    // Signed in, neither the budget nor the anonymous limit applies.
    auto signedIn = connectRaw();
    EXPECT_EQ(statusOf(*signedIn, echoRequest(40 * 1024, "authorization: Bearer ok\r\n")), 200);
    // Requests without a body are never counted.
    auto health = connectRaw();
    EXPECT_EQ(statusOf(*health, "GET /api/health HTTP/1.1\r\nhost: x\r\n\r\n"), 200);
}

TEST_F(RelayLimitsTest, connections_past_the_cap_of_their_address_are_closed_at_once_and_freed_on_close)
{
    relay::RelayLimits limits;
    limits.maxConnectionsPerAddress = 3;
    start(limits);
    const QByteArray health = "GET /api/health HTTP/1.1\r\nhost: x\r\n\r\n";
    // A fresh connection answered 200, kept open by the caller; none when it was refused.
    const auto answered = [&]() -> std::unique_ptr<QTcpSocket> {
        auto socket = connectRaw();
        return statusOf(*socket, health) == 200 ? std::move(socket) : nullptr;
    };
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(answered());
        ASSERT_TRUE(held.back());
    }
    EXPECT_FALSE(answered());
    // One closed makes room for one more once the relay sees the close.
    held.pop_back();
    std::unique_ptr<QTcpSocket> again;
    VELKANI_WAIT_TRUE((again = answered()) != nullptr);
    held.push_back(std::move(again));
    // A WebSocket counts as any connection.
    held.pop_back();
    QWebSocket ws;
    VELKANI_WAIT_TRUE_FOR(
        [&] {
            ws.open(QUrl(QStringLiteral("ws://127.0.0.1:") + QString::number(port) + QStringLiteral("/ws")));
            ::velkani::test::waitUntil([&] { return ws.state() != QAbstractSocket::ConnectingState; });
            return ws.state() == QAbstractSocket::ConnectedState;
        }(),
        10000);
    EXPECT_FALSE(answered());
    ws.close();
    VELKANI_WAIT_TRUE((again = answered()) != nullptr);
}

} // namespace
} // namespace velkani
