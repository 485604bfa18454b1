// The support board's abuse-key fetch against the local relay: the relay's
// own key, and the answers that give no key or fail.

#include "app/net/relay/board_api.h"
#include "app/net/transport/net_error.h"
#include "relay/board_routes.h"
#include "relay/relay_server.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;

const QString kKeyPath = QStringLiteral("/api/board/abuse/key");

// Runs the real client against a relay on a free loopback port. The relay's routes get the key
// held in board, so a test can compare what was fetched with the original.
class BoardApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay::registerBoardRoutes(server, board);
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // The base address ends in a slash here, so the client must join it with a path that starts
    // with one.
    BoardApi api() const { return BoardApi(QStringLiteral("http://127.0.0.1:") + QString::number(port) + u'/'); }

    // Clearing first leaves one scripted answer in force at a time; requests for other paths pass
    // the hook untouched.
    void answer(relay::HookAction action)
    {
        server.clearHooks();
        server.addHook([action](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path == kKeyPath)
                return action;
            return std::nullopt;
        });
    }

    relay::BoardAbuseKey board = relay::BoardAbuseKey::generate();
    relay::RelayServer server;
    quint16 port = 0;
};

TEST_F(BoardApiTest, the_relays_board_key_is_fetched)
{
    const std::optional<AbuseKey> key = await(api().abuseKey());
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->kid, board.kid);
    EXPECT_EQ(key->pub, board.publicKey);
    EXPECT_EQ(key->pub.size(), 32);
}

TEST_F(BoardApiTest, answers_without_a_usable_key_give_none)
{
    // 31, 32 and 33 bytes all encode to 44 base64 characters, so the rows with a wrong size can be
    // told from a good key only by decoding them.
    const QByteArray pub32 = QByteArray(32, 'p').toBase64();
    // Each row spoils one thing. The 404 carries a perfectly good body, which shows that the
    // status alone is enough to reject it.
    const std::pair<int, QByteArray> rows[] = {
        { 404, "{\"kid\":\"k1\",\"pub\":\"" + pub32 + "\"}" },
        { 200, "{\"kid\":\"k1\",\"pub\":\"" + QByteArray(31, 'p').toBase64() + "\"}" },
        { 200, "{\"kid\":\"k1\",\"pub\":\"" + QByteArray(33, 'p').toBase64() + "\"}" },
        { 200, "{\"kid\":\"\",\"pub\":\"" + pub32 + "\"}" },
        { 200, "{\"kid\":7,\"pub\":\"" + pub32 + "\"}" },
        { 200, "{\"kid\":\"k1\",\"pub\":\"not*base64\"}" },
        { 200, "[\"k1\"]" },
        { 200, "no json" },
    };
    for (const auto& [status, body] : rows) {
        SCOPED_TRACE(body.toStdString());
        answer(relay::HookAction::answer(relay::RelayResponse::text(status, body, "application/json")));
        EXPECT_FALSE(await(api().abuseKey()).has_value());
    }
    // The same body as in the 404 row, now with 200, does give a key, so the rows above fail for
    // their own defects and not because of the scripting.
    answer(relay::HookAction::answer(
        relay::RelayResponse::text(200, "{\"kid\":\"k1\",\"pub\":\"" + pub32 + "\"}", "application/json")));
    EXPECT_TRUE(await(api().abuseKey()).has_value());
}

TEST_F(BoardApiTest, a_dropped_connection_throws)
{
    answer(relay::HookAction::drop());
    EXPECT_THROW(await(api().abuseKey()), NetError);
}

} // namespace
} // namespace velkani
