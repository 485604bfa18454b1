// What the relay's log keeps of what clients send: no token, key, one-time
// code, pass or ciphertext in memory or in the file (only lengths and short ids), and
// header bytes escaped rather than taken as UTF-8.

#include "relay/log_redaction.h"
#include "relay/relay_server.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace velkani {
namespace {

// Each row compares the whole logged text, so field order, nesting and untouched values count as
// much as the redactions. In "tokens_nested" the array under "token" stays an array with its
// element redacted, and in "code_and_pass" the "gate" value stays readable.
TEST(LogRedaction, frames_keep_their_shape_without_ciphertexts_tokens_codes_passes_or_long_texts)
{
    struct Row {
        const char* name;
        QString frame;
        std::string logged;
    };
    // Sits under the plain name "key" in its row, so there it is the 300-character length that
    // gets it redacted, not the field's name.
    const std::string longText(300, 'k');
    // Expected texts are built with redacted() itself, so the rows pin where a redaction stands,
    // not what it looks like. Text that is not JSON has no fields to pick from and is replaced
    // whole.
    const std::vector<Row> rows {
        { "join_kept", QStringLiteral(R"(["1","1","queue:a","phx_join",{"device_id":"d1","build":5}])"),
            R"(["1","1","queue:a","phx_join",{"device_id":"d1","build":5}])" },
        { "ciphertext", QStringLiteral(R"([null,"2","sealed:lobby","sealed:send",{"to":"b","ciphertext":"c2VhbGVk"}])"),
            R"([null,"2","sealed:lobby","sealed:send",{"to":"b","ciphertext":")" + relay::redacted("c2VhbGVk")
                + R"("}])" },
        { "batch", QStringLiteral(R"([null,"3","t","e",{"items":[{"to":"b","ciphertext":"x"}]}])"),
            R"([null,"3","t","e",{"items":[{"to":"b","ciphertext":")" + relay::redacted("x") + R"("}]}])" },
        { "tokens_nested", QStringLiteral(R"({"auth":{"device_token":"dt","token":["t1"]}})"),
            R"({"auth":{"device_token":")" + relay::redacted("dt") + R"(","token":[")" + relay::redacted("t1")
                + R"("]}})" },
        { "code_and_pass", QStringLiteral(R"([null,null,"queue:a","verify:code",{"otp":"123456","gate":"g1"}])"),
            R"([null,null,"queue:a","verify:code",{"otp":")" + relay::redacted("123456") + R"(","gate":"g1"}])" },
        { "pass", QStringLiteral(R"({"pass":"p-1","uses":3})"),
            R"({"pass":")" + relay::redacted("p-1") + R"(","uses":3})" },
        { "long_text", QString::fromStdString(R"({"key":")" + longText + R"("})"),
            R"({"key":")" + relay::redacted(QByteArray::fromStdString(longText)) + R"("})" },
        { "not_json", QStringLiteral("secret words"), relay::redacted("secret words") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(relay::loggedFrameText(row.frame), row.logged);
    }
    // The one check against a literal: without it a broken redacted() would still match the rows
    // above, which call it on both sides.
    EXPECT_EQ(relay::redacted("abc"), "[3 bytes #ba7816]"); // SHA-256 of "abc" starts ba7816bf
}

TEST(LogRedaction, header_bytes_are_escaped_and_credentials_redacted)
{
    // Five bytes: a, 0xff, a backslash, b and 0x01, which gives one invalid UTF-8 byte, one escape
    // character and one control byte among plain letters.
    const std::map<QByteArray, QByteArray> headers { { "x-odd", QByteArray("a\xff\\b\x01", 5) },
        { "authorization", "Bearer tok-123" }, { "x-velkani-device", "dev-456" }, { "host", "relay" } };
    const Json logged = relay::loggedHeaders(headers);
    // The backslash itself becomes \x5c, so a literal backslash sent by a client cannot be
    // mistaken for an escape the log wrote.
    EXPECT_EQ(logged["x-odd"], "a\\xff\\x5cb\\x01");
    // The whole value is redacted, scheme word included, so the hash is that of "Bearer tok-123"
    // and not of the token alone.
    EXPECT_EQ(logged["authorization"], relay::redacted("Bearer tok-123"));
    EXPECT_EQ(logged["x-velkani-device"], relay::redacted("dev-456"));
    EXPECT_EQ(logged["host"], "relay");
    // dump() throws on a string that is not valid UTF-8, which is what an unescaped 0xff would
    // cause.
    EXPECT_NO_THROW((void)logged.dump());
}

// Through a running relay: an odd header byte, credentials in headers and
// the query, and a ciphertext in a frame, in both directions.
TEST(LogRedaction, running_relay_logs_no_secret_in_memory_or_file)
{
    // Declared before the server so the directory outlives it and its log file.
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("relay.jsonl"));
    relay::RelayServer server;
    // Set before any traffic, so that the file and the in-memory log both cover every request
    // below.
    ASSERT_TRUE(server.setLogFile(logPath));
    server.addStandardRoutes();
    // The first callback returns 0, which lets the socket in. The second echoes through
    // server.sendText rather than the socket, so that the outgoing copy is logged as well.
    server.webSocket(QStringLiteral("/ws"),
        relay::WebSocketRoute { [](const relay::RelayRequest&) { return 0; },
            [&server](QWebSocket* ws, const relay::RelayRequest&) {
                QObject::connect(ws, &QWebSocket::textMessageReceived, ws,
                    [&server, ws](const QString& text) { server.sendText(ws, text); });
            } });
    const quint16 port = server.listen(QHostAddress::LocalHost);
    ASSERT_NE(port, 0);

    QTcpSocket http;
    http.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(http.waitForConnected(5000));
    http.write("GET /api/health?token=query-secret HTTP/1.1\r\nhost: x\r\nauthorization: Bearer bearer-secret\r\n"
               "x-velkani-device: device-secret\r\nx-odd: \xff\xfe\r\n\r\n");
    VELKANI_WAIT_TRUE(http.readAll().startsWith("HTTP/1.1 200 "));

    QWebSocket ws;
    ws.open(QUrl(QStringLiteral("ws://127.0.0.1:") + QString::number(port) + QStringLiteral("/ws")));
    VELKANI_WAIT_TRUE(ws.state() == QAbstractSocket::ConnectedState);
    QStringList echoed;
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString& text) { echoed.append(text); });
    ws.sendTextMessage(QStringLiteral(R"([null,"1","t","message:send",{"to":"b","ciphertext":"frame-secret"}])"));
    // Once the echo is back the frame has passed the relay both ways, so both log lines exist.
    VELKANI_WAIT_EQ(echoed.size(), 1);

    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The relay is still running here, so its lines must reach the file as they are logged, not at
    // shutdown.
    const QByteArray written = file.readAll();
    QByteArray inMemory;
    for (const Json& line : server.log())
        inMemory += QByteArray::fromStdString(line.dump()) + '\n';
    // The cast gives both pointers one type, which the braced list needs: the file's bytes are
    // const and the in-memory copy is not.
    for (const QByteArray* log : { &written, static_cast<const QByteArray*>(&inMemory) }) {
        for (const char* secret : { "query-secret", "bearer-secret", "device-secret", "frame-secret" })
            EXPECT_EQ(log->indexOf(secret), -1) << secret;
        EXPECT_NE(log->indexOf(QByteArray::fromStdString(relay::redacted("Bearer bearer-secret"))), -1);
        // Backslashes are doubled because the escaped header text is itself written as a JSON
        // string.
        EXPECT_NE(log->indexOf(R"(\\xff\\xfe)"), -1);
        EXPECT_EQ(log->count(QByteArray::fromStdString(relay::redacted("frame-secret"))), 2); // in and out
    }
}

} // namespace
} // namespace velkani
