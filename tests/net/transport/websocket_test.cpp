// The WebSocket client against the relay server library's own WebSocket
// server (Qt's), over TLS through the relay connection factory.

#include "app/net/relay/velkani_http.h"
#include "app/net/transport/websocket_client.h"
#include "relay/log_redaction.h"
#include "tests/net/net_fixture.h"
#include "tests/support/await.h"

#include <QWebSocket>

#include <gtest/gtest.h>

using velkani::test::await;

namespace velkani {
namespace {

// Runs WebSocketClient over TLS against a relay server on loopback and compares what the client
// reports with what the server logged. The fixture opens an echo route, adds a hook that refuses
// one path, and points the shared HTTP configuration at a scripted resolver and a test certificate
// authority, so the tests connect through VelkaniHttp::sharedHttpClient(). Results arrive as
// signals: a test connects lambdas that record them, sends, and spins until the expected state is
// reached. The server and its log belong to the fixture, so each test starts with an empty log.
class WebSocketEcho : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first lambda decides on the upgrade, and its 0 lets the handshake through; the
        // second gets the open socket. The text "close please" is the one message that is not
        // echoed: it makes the server start the close itself.
        server.webSocket(QStringLiteral("/echo"),
            relay::WebSocketRoute { [](const relay::RelayRequest&) { return 0; },
                [this](QWebSocket* ws, const relay::RelayRequest&) {
                    ws->setOutgoingFrameSize(4); // every longer echo arrives in fragments
                    QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, ws](const QString& text) {
                        if (text == u"close please")
                            ws->close(QWebSocketProtocol::CloseCode(4002), QStringLiteral("done"));
                        else
                            server.sendText(ws, text);
                    });
                    QObject::connect(ws, &QWebSocket::binaryMessageReceived, ws,
                        [this, ws](const QByteArray& data) { server.sendBinary(ws, data); });
                } });
        // Returning nullopt leaves a request to the routes, which is how /echo gets past this
        // hook.
        server.addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path == u"/socket/websocket")
                return relay::HookAction::refuse(403);
            return std::nullopt;
        });
        // Port 0 lets the system pick a free port. The result must be stored before url() is
        // called, because url() builds on it.
        port = server.listen(QHostAddress(QStringLiteral("127.0.0.3")), 0, test::TestCerts::get().relay);
        ASSERT_NE(port, 0);
        // The URLs name the host relay.test, which is resolved here to the loopback address the
        // server listens on.
        resolver.addresses = { QHostAddress(QStringLiteral("127.0.0.3")) };
        RelayNetSettings settings;
        settings.resolver = &resolver;
        settings.builtinFallbacks = {};
        settings.trust.extraCa = { test::TestCerts::get().ca };
        VelkaniHttp::configure(std::move(settings));
    }
    // The configuration holds a raw pointer to the resolver member, so it is replaced before the
    // fixture is destroyed.
    void TearDown() override { VelkaniHttp::configure({}); }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("wss://relay.test:") + QString::number(port) + path);
    }

    test::ScriptedResolver resolver;
    relay::RelayServer server;
    quint16 port = 0;
};

TEST_F(WebSocketEcho, text_binary_fragments_ping_and_close_code_round_trip)
{
    std::unique_ptr<WebSocketClient> ws
        = await(WebSocketClient::connect(VelkaniHttp::sharedHttpClient(), url(QStringLiteral("/echo"))));
    QStringList texts;
    QList<QByteArray> binaries, pongs;
    std::optional<std::pair<quint16, QString>> closed;
    QObject::connect(ws.get(), &WebSocketClient::textReceived, [&](const QString& t) { texts.append(t); });
    QObject::connect(ws.get(), &WebSocketClient::binaryReceived, [&](const QByteArray& b) { binaries.append(b); });
    QObject::connect(ws.get(), &WebSocketClient::pongReceived, [&](const QByteArray& p) { pongs.append(p); });
    QObject::connect(
        ws.get(), &WebSocketClient::closed, [&](quint16 code, const QString& why) { closed.emplace(code, why); });

    // 53 ASCII bytes and three for the check mark make 56 bytes in UTF-8, so the server's 4-byte
    // frames bring it back in 14 fragments; "hi" fits in one.
    const QString longText = QStringLiteral("a message long enough to come back in many fragments ✓");
    EXPECT_TRUE(ws->sendText(QStringLiteral("hi")));
    EXPECT_TRUE(ws->sendText(longText));
    // 70000 is more than a 16-bit frame length can express (65535). The pattern repeats only every
    // 256 bytes, so a lost or swapped 4-byte fragment of the echo would show up in the comparison.
    QByteArray blob(70000, '\0');
    for (int i = 0; i < blob.size(); ++i)
        blob[i] = char(i * 7);
    EXPECT_TRUE(ws->sendBinary(blob));
    EXPECT_TRUE(ws->ping("are you there"));
    ASSERT_TRUE(test::spinUntil([&] { return texts.size() == 2 && binaries.size() == 1 && pongs.size() == 1; }));
    EXPECT_EQ(texts, (QStringList { QStringLiteral("hi"), longText }));
    EXPECT_EQ(binaries[0], blob);
    EXPECT_EQ(pongs[0], "are you there");

    EXPECT_TRUE(ws->close(4001, "bye"));
    // The client's signal and the server's log entry can come in either order, so both are
    // awaited.
    ASSERT_TRUE(
        test::spinUntil([&] { return closed.has_value() && !server.logOf(QStringLiteral("ws_close")).empty(); }));
    EXPECT_EQ(server.logOf(QStringLiteral("ws_close"))[0]["code"], 4001);
    EXPECT_FALSE(ws->isOpen());
    // A message counts once however many fragments carried it, and the ping and pong are not
    // counted.
    EXPECT_EQ(server.logOf(QStringLiteral("ws_frame")).size(), 6u); // 3 in, 3 out
}

TEST_F(WebSocketEcho, sends_that_cannot_go_out_report_failure)
{
    auto ws = await(WebSocketClient::connect(VelkaniHttp::sharedHttpClient(), url(QStringLiteral("/echo"))));
    std::optional<quint16> closed;
    QObject::connect(ws.get(), &WebSocketClient::closed, [&](quint16 code, const QString&) { closed = code; });
    // Over the limits of a control frame: refused, and the connection stays usable.
    EXPECT_FALSE(ws->ping(QByteArray(126, 'p')));
    // A control frame holds at most 125 bytes. The ping above is one over with 126, and this close
    // is too: two bytes of status code plus 124 of reason.
    EXPECT_FALSE(ws->close(1000, QByteArray(124, 'r')));
    EXPECT_TRUE(ws->sendText(QStringLiteral("kept")));

    // Once the close is queued nothing more goes out, a second close neither.
    EXPECT_TRUE(ws->close(1000));
    EXPECT_FALSE(ws->sendText(QStringLiteral("late")));
    EXPECT_FALSE(ws->sendBinary("late"));
    EXPECT_FALSE(ws->ping());
    EXPECT_FALSE(ws->close(1000));
    ASSERT_TRUE(test::spinUntil([&] { return closed.has_value(); }));
    // The object outlives its connection, and a send after the closed signal still just returns
    // false.
    EXPECT_FALSE(ws->sendText(QStringLiteral("after the end")));

    std::vector<std::string> in;
    // Only incoming frames are collected, as the echo of "kept" is logged too. A single entry
    // proves that none of the late sends reached the server.
    for (const Json& line : server.logOf(QStringLiteral("ws_frame"))) {
        if (line["dir"] == "in")
            in.push_back(line["type"] == "text" ? line["text"].get<std::string>() : "(binary)");
    }
    EXPECT_EQ(in, std::vector<std::string> { relay::redacted("kept") }); // the log keeps no frame text
}

// A channel stopping at once (the app quitting) aborts its socket: what it
// sent just before still reaches the server.
TEST_F(WebSocketEcho, text_sent_right_before_an_abort_still_reaches_the_server)
{
    auto ws = await(WebSocketClient::connect(VelkaniHttp::sharedHttpClient(), url(QStringLiteral("/echo"))));
    EXPECT_TRUE(ws->sendText(QStringLiteral("last words")));
    // The test does not spin between the send and the abort, so the client itself has to get the
    // text out.
    ws->abort();
    EXPECT_FALSE(ws->isOpen());
    ASSERT_TRUE(test::spinUntil([&] {
        for (const Json& line : server.logOf(QStringLiteral("ws_frame")))
            if (line["dir"] == "in")
                return true;
        return false;
    })) << "the text was dropped with the socket";
}

TEST_F(WebSocketEcho, close_from_the_server_reports_its_code_and_reason)
{
    auto ws = await(WebSocketClient::connect(VelkaniHttp::sharedHttpClient(), url(QStringLiteral("/echo"))));
    std::optional<std::pair<quint16, QString>> closed;
    QObject::connect(
        ws.get(), &WebSocketClient::closed, [&](quint16 code, const QString& why) { closed.emplace(code, why); });
    // This text takes the closing branch of the fixture's handler, which answers with code 4002
    // and the reason "done".
    ws->sendText(QStringLiteral("close please"));
    ASSERT_TRUE(test::spinUntil([&] { return closed.has_value(); }));
    EXPECT_EQ(closed->first, 4002);
    EXPECT_EQ(closed->second, u"done");
}

TEST_F(WebSocketEcho, refused_upgrade_is_reported_with_its_status_code)
{
    try {
        await(WebSocketClient::connect(VelkaniHttp::sharedHttpClient(), url(QStringLiteral("/socket/websocket"))));
        // FAIL() returns from the test instead of throwing, so the handler below sees only what
        // the connect attempt threw.
        FAIL() << "the refusal was taken for an upgrade";
    } catch (const NetError& error) {
        const QString text = QString::fromUtf8(error.what());
        EXPECT_TRUE(text.contains(u"not upgraded to websocket")) << error.what();
        EXPECT_TRUE(text.contains(u"status code: 403")) << error.what();
    }
    const auto upgrades = server.logOf(QStringLiteral("ws_upgrade"));
    // Exactly one entry also shows that the client did not try again after the refusal.
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0]["status"], 403);
}

} // namespace
} // namespace velkani
