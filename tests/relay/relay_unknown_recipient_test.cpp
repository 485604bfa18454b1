// Items for an account that does not exist are refused (404) on both the
// live channel and the sealed lane, and nothing is queued for it.

#include "relay/account_lookup.h"
#include "relay/item_queue.h"
#include "relay/live_routes.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "tests/support/wait.h"

#include <QWebSocket>

#include <gtest/gtest.h>

namespace velkani {
namespace {

class UnknownRecipient : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounts.add(QStringLiteral("tok-a"), QStringLiteral("acct-a"));
        accounts.add(QStringLiteral("tok-b"), QStringLiteral("acct-b"));
        relay::registerLiveRoutes(server, queue, accounts, pow);
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // Opens the socket at `path`, joins `topic` and sends one frame per
    // payload; returns the reply to each send.
    std::vector<Json> sendAll(
        const QString& path, const std::string& topic, const std::string& event, const std::vector<Json>& payloads)
    {
        QWebSocket ws;
        std::vector<Json> replies;
        QObject::connect(&ws, &QWebSocket::textMessageReceived,
            [&](const QString& text) { replies.push_back(Json::parse(text.toStdString())); });
        ws.open(QUrl(QStringLiteral("ws://127.0.0.1:") + QString::number(port) + path));
        EXPECT_TRUE(test::waitUntil([&] { return ws.state() == QAbstractSocket::ConnectedState; }));
        ws.sendTextMessage(qstr(Json::array({ "1", "1", topic, "phx_join", Json::object() }).dump()));
        EXPECT_TRUE(test::waitUntil([&] { return replies.size() == 1; }));
        for (size_t i = 0; i < payloads.size(); ++i)
            ws.sendTextMessage(qstr(Json::array({ "1", std::to_string(i + 2), topic, event, payloads[i] }).dump()));
        EXPECT_TRUE(test::waitUntil([&] { return replies.size() == payloads.size() + 1; }));
        replies.erase(replies.begin());
        return replies;
    }

    relay::MemoryAccountLookup accounts;
    relay::MemoryItemQueue queue;
    relay::RelayPow pow { 0 };
    relay::RelayServer server;
    quint16 port = 0;
};

TEST_F(UnknownRecipient, items_for_no_account_are_refused_404_and_not_queued)
{
    const Json toNobody { { "to", "nobody" }, { "ciphertext", "c" } };
    const Json toB { { "to", "acct-b" }, { "ciphertext", "c" } };
    struct Row {
        const char* name;
        QString path;
        std::string topic, single, batch;
    };
    const std::vector<Row> rows {
        { "live", QStringLiteral("/socket/websocket?token=tok-a"), "queue:acct-a", "message:send",
            "message:send_batch" },
        { "lane", QStringLiteral("/sealed/websocket"), "sealed:lobby", "sealed:send", "sealed:send_batch" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Json> singles = sendAll(row.path, row.topic, row.single, { toNobody, toB });
        ASSERT_EQ(singles.size(), 2u);
        EXPECT_EQ(singles[0][4]["status"], "error");
        EXPECT_EQ(singles[0][4]["response"], (Json { { "reason", "account_not_found" }, { "code", 404 } }));
        EXPECT_EQ(singles[1][4]["status"], "ok");
        // One unknown recipient refuses the whole batch.
        const std::vector<Json> batch
            = sendAll(row.path, row.topic, row.batch, { Json { { "items", Json::array({ toB, toNobody }) } } });
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_EQ(batch[0][4]["response"]["reason"], "account_not_found");
        EXPECT_TRUE(queue.pending(QStringLiteral("nobody"), std::nullopt).empty());
    }
    EXPECT_EQ(queue.pending(QStringLiteral("acct-b"), std::nullopt).size(), 2u); // one single per row
}

} // namespace
} // namespace velkani
