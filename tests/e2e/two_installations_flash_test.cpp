// Flashes between two installations over the local relay: A posts a text and
// an image Flash; B lists A with unviewed items, opens the image to the bytes
// A posted, views and reacts, which A sees on its item and in its chat with
// B as the emoji quoting the Flash; a removal takes A's item off B's list.
// A Flash posted and one removed while A's channel cannot join go out after
// its next join. Past the lifetime B lists nothing of A, and its restart
// drops the rows, while A keeps its history.

#include "relay/live_routes.h"
#include "tests/e2e/installations_fixture.h"
#include "tests/e2e/peer_clock.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

class TwoInstallationsFlashTest : public InstallationsTest {
protected:
    void SetUp() override { startInstallations(2); }

    void TearDown() override
    {
        relay().server->clearHooks();
        InstallationsTest::TearDown();
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    static Json flashAsk(PeerProcess& peer, const char* op, const Json& more = Json::object())
    {
        Json request { { "op", op } };
        request.update(more);
        return peer.ask(request);
    }

    // The items of A that B lists.
    Json itemsOfAAtB() { return flashAsk(b(), "flashList", Json { { "author", account(0) } }).value("items", Json()); }

    static Json withText(const Json& items, const std::string& text)
    {
        for (const Json& item : items)
            if (item.value("text", Json()) == Json(text))
                return item;
        return nullptr;
    }

    static Json withKind(const Json& items, const std::string& kind)
    {
        for (const Json& item : items)
            if (item.value("kind", "") == kind)
                return item;
        return nullptr;
    }

    // No live socket can join until `joinAgain`.
    void keepChannelsDown()
    {
        relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path == u"/socket/websocket"_s)
                return relay::HookAction::refuse(503);
            return std::nullopt;
        });
        relay().live->closeSockets();
    }

    void joinAgain() { relay().server->clearHooks(); }
};

TEST_F(TwoInstallationsFlashTest, b_lists_views_and_reacts_to_a_s_flashes_and_a_removal_leaves_b_s_list)
{
    const QByteArray image = QByteArray("\xff\xd8\xff\xe0 a picture of a Flash ", 24).repeated(300);
    ASSERT_EQ(flashAsk(a(), "flashPost", Json { { "text", "morning at the lake" } }), ok());
    ASSERT_EQ(flashAsk(a(), "flashPostMedia", Json { { "b64", image.toBase64().toStdString() } }),
        (Json { { "posted", true } }));
    // Spaces only post nothing.
    ASSERT_EQ(flashAsk(a(), "flashPost", Json { { "text", "   " } }), ok());
    EXPECT_EQ(flashAsk(a(), "flashHistory").value("items", Json()).size(), 2u);

    ASSERT_TRUE(eventually([&] { return itemsOfAAtB().size() == 2; })) << itemsOfAAtB().dump();
    EXPECT_EQ(flashAsk(b(), "flashAuthors"),
        (Json { { "authors", Json::array({ account(0).toStdString() }) }, { "unviewed", Json::array({ true }) } }));
    const Json text = withText(itemsOfAAtB(), "morning at the lake");
    const Json picture = withKind(itemsOfAAtB(), "image");
    ASSERT_TRUE(text.is_object() && picture.is_object()) << itemsOfAAtB().dump();
    EXPECT_EQ(text["expires"].get<qint64>() - text["ts"].get<qint64>(), 86'400'000);
    const Json fetched = flashAsk(b(), "flashImage", Json { { "author", account(0) }, { "id", picture["id"] } });
    EXPECT_EQ(
        fetched.value("sha", ""), QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex().toStdString())
        << fetched.dump();

    const Json item { { "author", account(0) }, { "id", text["id"] } };
    ASSERT_EQ(flashAsk(b(), "flashView", item), ok());
    ASSERT_EQ(
        flashAsk(b(), "flashReact", Json { { "author", account(0) }, { "id", text["id"] }, { "emoji", "🔥" } }), ok());
    EXPECT_EQ(withText(itemsOfAAtB(), "morning at the lake").value("viewed", false), true);
    const auto mineAtA
        = [&] { return withText(flashAsk(a(), "flashList").value("items", Json()), "morning at the lake"); };
    ASSERT_TRUE(eventually([&] {
        return mineAtA().value("viewers", Json()).size() == 1 && mineAtA()["reactions"].size() == 1;
    })) << mineAtA().dump();
    EXPECT_EQ(mineAtA()["reactions"].begin().value(), "🔥");
    ASSERT_TRUE(eventually([&] { return storedWithText(a(), account(1), u"🔥"_s).size() == 1; }));
    EXPECT_EQ(storedWithText(a(), account(1), u"🔥"_s).front().value("reply", Json()), "Flash · morning at the lake");
    EXPECT_EQ(loggedCount(a(), u"[story] posted"_s), 2);

    ASSERT_EQ(flashAsk(a(), "flashRemove", Json { { "author", "" }, { "id", picture["id"] } }), ok());
    EXPECT_TRUE(eventually([&] { return itemsOfAAtB().size() == 1 && withKind(itemsOfAAtB(), "image").is_null(); }))
        << itemsOfAAtB().dump();
    EXPECT_EQ(flashAsk(a(), "flashList").value("items", Json()).size(), 1u);
    EXPECT_EQ(flashAsk(a(), "flashHistory").value("items", Json()).size(), 2u);
}

TEST_F(TwoInstallationsFlashTest, what_a_posts_and_removes_while_it_cannot_join_reaches_b_after_its_join)
{
    ASSERT_EQ(flashAsk(a(), "flashPost", Json { { "text", "before the outage" } }), ok());
    ASSERT_TRUE(eventually([&] { return itemsOfAAtB().size() == 1; })) << itemsOfAAtB().dump();
    const Json before = withText(itemsOfAAtB(), "before the outage");

    const qsizetype reconnects = loggedCount(a(), u"[relay] channel_reconnecting"_s);
    const qsizetype joins = loggedCount(a(), u"[relay] channel_joined"_s);
    keepChannelsDown();
    ASSERT_TRUE(eventually([&] { return loggedCount(a(), u"[relay] channel_reconnecting"_s) > reconnects; }));
    ASSERT_EQ(flashAsk(a(), "flashPost", Json { { "text", "during the outage" } }), ok());
    ASSERT_EQ(flashAsk(a(), "flashRemove", Json { { "author", "" }, { "id", before["id"] } }), ok());
    EXPECT_EQ(loggedCount(a(), u"[story] posted"_s), 2);
    EXPECT_EQ(itemsOfAAtB().size(), 1u);

    joinAgain();
    ASSERT_TRUE(eventually([&] { return loggedCount(a(), u"[relay] channel_joined"_s) > joins; }));
    EXPECT_TRUE(eventually([&] {
        const Json items = itemsOfAAtB();
        return items.size() == 1 && withText(items, "during the outage").is_object();
    })) << itemsOfAAtB().dump();
    EXPECT_TRUE(eventually([&] { return loggedCount(a(), u"[story] retract_redrive"_s) == 1; }));

    // Past the lifetime B lists nothing of A; a restart that late drops the
    // rows, so they stay gone once B's clock is back.
    ASSERT_EQ(flashAsk(b(), "flashClock", Json { { "aheadMs", 86'400'001 } }), ok());
    EXPECT_EQ(itemsOfAAtB(), Json::array());
    EXPECT_EQ(flashAsk(b(), "flashAuthors").value("authors", Json()), Json::array());
    for (const char* ahead : { "86400001", "0" }) {
        b().quit();
        b().setVariable(qstr(kPeerClockAheadEnv), QString::fromLatin1(ahead));
        ASSERT_EQ(b().start(), ready());
        ASSERT_EQ(onboard(b()).account, account(1));
        EXPECT_EQ(itemsOfAAtB(), Json::array()) << ahead;
    }
    EXPECT_EQ(flashAsk(a(), "flashHistory").value("items", Json()).size(), 2u);
}

} // namespace

} // namespace velkani::test
