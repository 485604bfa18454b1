// The HTTP/1.1 client and ProtoClient against real loopback sockets: the
// relay server library and a raw server that writes scripted bytes.

#include "app/net/relay/proto_client.h"
#include "app/net/relay/relay_protocol.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "tests/net/net_fixture.h"
#include "tests/support/await.h"
#include "tests/support/closed_port.h"
#include "tests/support/manual_clock.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// Answers every connection with fixed bytes once a request head arrived.
class RawServer {
public:
    // Port 0 lets the system pick a free port, which url() reads back later. With closeAfter false
    // the connection stays open after the answer, so the client must find the end of the response
    // from its framing.
    explicit RawServer(QByteArray answer, bool closeAfter) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, closeAfter] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // Passing the socket as context ends this connection together with the socket, so the
            // lambda cannot run with a dangling pointer to it.
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, closeAfter] {
                m_received += socket->readAll();
                // TCP may deliver the head in pieces, so bytes are collected until the blank line
                // that ends it. Answering on the first piece could beat the rest of the request.
                if (!m_received.contains("\r\n\r\n"))
                    return;
                socket->write(m_answer);
                // disconnectFromHost() sends the bytes still waiting to be written before it
                // closes, so the client receives the whole answer first.
                if (closeAfter)
                    socket->disconnectFromHost();
            });
        });
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()) + path);
    }
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    // Bytes from all connections are gathered here and never cleared, so use a new server for each
    // exchange.
    QByteArray m_received;
};

std::shared_ptr<HttpClient> directClient()
{
    return std::make_shared<HttpClient>(std::make_shared<DirectConnectionFactory>(Resolver::system()));
}

HttpRequest get(QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

TEST(HttpClient, response_bodies_are_framed_by_length_chunks_or_close)
{
    struct Row {
        const char* name;
        QByteArray answer;
        bool closeAfter;
        QByteArray body;
        // Empty when the response has no Content-Length header, as in the chunked and
        // read-to-close rows.
        std::optional<qint64> length;
    };
    // The first body stops after 5 bytes, so EXTRA is left out. The second joins chunks of 3 and 4
    // bytes into the 7 bytes of abcdefg and ends at the zero chunk. Both sockets stay open, so a
    // client that waited for the close would hang. In the third row the close is the only mark of
    // the end.
    const std::vector<Row> rows {
        { "content_length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, "hello", 5 },
        { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n", false,
            "abcdefg", std::nullopt },
        { "read_to_close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end", true, "until the end",
            std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawServer server(row.answer, row.closeAfter);
        auto client = directClient();
        // send() completes with the head, and the body is fetched separately by readAll(), so the
        // status and length can be checked before any body is read.
        HttpResponse response = await(client->send(get(server.url(QStringLiteral("/x")))));
        EXPECT_EQ(response.status(), 200);
        EXPECT_EQ(response.contentLength(), row.length);
        EXPECT_EQ(await(response.readAll()), row.body);
    }
}

TEST(HttpClient, truncated_body_fails_instead_of_returning_a_short_body)
{
    // Ten bytes are announced, three arrive, and the socket closes. The head is valid, so send()
    // still succeeds and the error comes from readAll().
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true);
    auto client = directClient();
    HttpResponse response = await(client->send(get(server.url(QStringLiteral("/x")))));
    try {
        await(response.readAll());
        FAIL() << "a short body was accepted";
    } catch (const NetError& error) {
        EXPECT_EQ(error.kind(), NetError::Kind::Closed);
    }
}

TEST(HttpClient, garbage_response_is_a_protocol_error)
{
    // The blank line makes the head look complete, so the error comes from the bad status line and
    // not from waiting for more input.
    RawServer server("SMTP ready\r\n\r\n", true);
    auto client = directClient();
    EXPECT_THROW(await(client->send(get(server.url(QStringLiteral("/x"))))), NetError);
}

TEST(HttpClient, request_head_carries_host_target_and_body_length)
{
    // A 204 has no body and this socket stays open, so the client must not wait for a body or a
    // close.
    RawServer server("HTTP/1.1 204 No Content\r\n\r\n", false);
    auto client = directClient();
    // The path already holds an escape. It must reach the wire as %20, neither decoded to a space
    // nor escaped again to %2520.
    HttpRequest request = get(server.url(QStringLiteral("/api/a%20b?q=1&r=two")));
    request.method = "POST";
    request.body = "{\"k\":1}";
    request.headers.set("Content-Type", "application/json");
    EXPECT_EQ(await(client->send(request)).status(), 204);
    const QByteArray head = server.received();
    EXPECT_TRUE(head.startsWith("POST /api/a%20b?q=1&r=two HTTP/1.1\r\n")) << head.constData();
    // Header names go out in lower case, even though the test set Content-Type in mixed case. The
    // port differs on each run, so only the part before it is compared.
    EXPECT_TRUE(head.contains("host: 127.0.0.1:"));
    EXPECT_TRUE(head.contains("content-type: application/json\r\n"));
    // The body {"k":1} is 7 bytes long. Matching the end of the request also fixes content-length
    // as the last header, with one blank line before the body.
    EXPECT_TRUE(head.endsWith("content-length: 7\r\n\r\n{\"k\":1}"));
}

TEST(HttpClient, header_values_with_line_breaks_are_refused_before_sending)
{
    HttpRequest request = get(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    // Written out unchanged, this value would become two header lines. serialize() is called
    // directly, so nothing connects to the address above.
    request.headers.set("x-evil", "a\r\nx-injected: 1");
    EXPECT_THROW(HttpClient::serialize(request), NetError);
}

class HeldRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.addStandardRoutes();
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
        // Only /held is kept without a reply. Returning nullopt leaves other paths to the standard
        // routes, which is how /api/health still answers.
        server.addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path == u"/held")
                return relay::HookAction::hold();
            return std::nullopt;
        });
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + path);
    }

    relay::RelayServer server;
    quint16 port = 0;
};

TEST_F(HeldRelay, request_without_an_answer_times_out_on_the_clock)
{
    test::ManualClock clock;
    auto client = directClient();
    HttpRequest request = get(url(QStringLiteral("/held")));
    request.timeout = 3s;
    auto task = client->send(request);
    // The request's log line shows that it has reached the relay, so the time-out falls in the
    // wait for an answer and not in the connection phase.
    ASSERT_TRUE(test::spinUntil([&] { return !server.logOf(QStringLiteral("http")).empty(); }));
    // Three seconds pass on the manual clock only, matching request.timeout exactly, so the test
    // does not really wait for them.
    clock.advance(3s);
    try {
        await(std::move(task));
        FAIL() << "no time-out";
    } catch (const NetError& error) {
        // The text matters as well as the type: Reachability::classify reads failure texts, and
        // "timed out" is one it sorts as a timeout.
        EXPECT_STREQ(error.what(), "timed out");
    }
}

TEST_F(HeldRelay, cancelled_request_fails_as_cancelled)
{
    auto client = directClient();
    HttpRequest request = get(url(QStringLiteral("/held")));
    request.cancel = Cancel::make();
    // A second handle to the same cancel object lets the test cancel after the request has been
    // handed to send().
    auto cancel = request.cancel;
    auto task = client->send(request);
    ASSERT_TRUE(test::spinUntil([&] { return !server.logOf(QStringLiteral("http")).empty(); }));
    cancel->cancel(NetError::of(NetError::Kind::Cancelled));
    EXPECT_THROW(await(std::move(task)), NetError);
}

TEST_F(HeldRelay, every_request_carries_this_builds_protocol_header_even_over_a_callers_value)
{
    ProtoClient proto(directClient());
    HttpRequest request = get(url(QStringLiteral("/api/health")));
    // The caller's value must be replaced, not joined with the real one or sent beside it.
    request.headers.set("X-Velkani-Proto", "0;caps=nothing");
    HttpResponse response = await(proto.send(request));
    EXPECT_EQ(response.status(), 200);
    const auto lines = server.logOf(QStringLiteral("http"));
    ASSERT_EQ(lines.size(), 1u);
    // This is the value the relay saw. The next check ties RelayProtocol::header() to it, so a
    // change to the capability list has to be made here and in the joinPayload() text further
    // down.
    EXPECT_EQ(lines[0]["headers"]["x-velkani-proto"],
        "1;caps=send_batch,ephemeral,wake_class,routing,lost,board_gate,presence_many,chunked_media");
    EXPECT_EQ(RelayProtocol::header(), QByteArray(lines[0]["headers"]["x-velkani-proto"].get<std::string>().c_str()));
}

TEST_F(HeldRelay, http_log_line_cuts_id_segments_and_reports_status_time_and_length)
{
    ProtoClient proto(directClient());
    // The mark is taken before the request so that events logged earlier are not counted.
    const size_t mark = test::logMark();
    HttpRequest request = get(url(QStringLiteral("/api/devices/0123456789abcdef/keys?token=secret")));
    request.method = "DELETE";
    EXPECT_EQ(await(proto.send(request)).status(), 404);
    const auto events = test::eventsOf(QStringLiteral("http"), mark);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, u"delete");
    const Json& data = *events[0].data;
    // The 16-character id is cut to its first six characters plus an ellipsis, and the query with
    // its token is gone. Log lines must keep neither in full.
    EXPECT_EQ(data["p"], "/api/devices/012345…/keys");
    // A 404 is a normal response to ProtoClient: it is logged under the method name and returned,
    // not thrown.
    EXPECT_EQ(data["s"], 404);
    EXPECT_TRUE(data["ms"].is_number_integer());
    EXPECT_TRUE(data["b"].is_number_integer());
}

TEST(ProtoClient, failed_request_is_logged_once_and_rethrown)
{
    const quint16 port = test::closedPort();
    ProtoClient proto(directClient());
    const size_t mark = test::logMark();
    EXPECT_THROW(await(proto.send(get(
                     QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QStringLiteral("/api/me"))))),
        NetError);
    const auto events = test::eventsOf(QStringLiteral("http"), mark);
    ASSERT_EQ(events.size(), 1u);
    // On failure the action is "fail" instead of the method, so the method moves into the "m"
    // field.
    EXPECT_EQ(events[0].action, u"fail");
    EXPECT_EQ((*events[0].data)["m"], "GET");
    EXPECT_EQ((*events[0].data)["p"], "/api/me");
    EXPECT_NE(qstr((*events[0].data)["err"].get<std::string>()).indexOf(u"connection refused"), -1);
}

TEST(RelayProtocolCaps, has_needs_both_sides_and_a_join_without_caps_keeps_the_set)
{
    // The negotiated set is static and shared by the whole process. It is cleared here against
    // leftovers from other tests, and again at the end for those that follow.
    RelayProtocol::reset();
    EXPECT_FALSE(RelayProtocol::has(QStringLiteral("presence_many")));
    // The relay offers two names but this build knows only presence_many, so teleport stays off
    // although it was offered.
    RelayProtocol::noteJoin(Json { { "v", 1 }, { "caps", { "presence_many", "teleport" } } });
    EXPECT_TRUE(RelayProtocol::has(QStringLiteral("presence_many")));
    EXPECT_FALSE(RelayProtocol::has(QStringLiteral("teleport")));
    // Neither a join without caps nor a payload that is not an object may clear what the earlier
    // join agreed.
    RelayProtocol::noteJoin(Json { { "v", 1 } });
    RelayProtocol::noteJoin(Json("not a map"));
    EXPECT_TRUE(RelayProtocol::has(QStringLiteral("presence_many")));
    // The payload lists all eight names of this build, although the relay offered only one of
    // them. Comparing text also fixes the order: v before caps, and the names as in the header.
    EXPECT_EQ(RelayProtocol::joinPayload().dump(),
        R"({"v":1,"caps":["send_batch","ephemeral","wake_class","routing","lost","board_gate","presence_many","chunked_media"]})");
    RelayProtocol::reset();
    EXPECT_FALSE(RelayProtocol::has(QStringLiteral("presence_many")));
}

} // namespace
} // namespace velkani
