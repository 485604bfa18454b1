// A public Echo between two installations over the local relay's Echo
// service, announced at a second host the deployment names for Echoes: A,
// the Conductor by the poster key it reports, and B agree and attune, both
// read the seeded posts, and each post's views count once per poster and
// day; B's attuned Echo and today's token survive its restart. An origin at
// a host the deployment does not name is refused, and no request reaches it.

#include "tests/e2e/installations_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Set before the relay and the peers read the deployment.
const bool kEchoesServed = [] {
    LocalRelay::serveEchoes = true;
    qputenv("VELKANI_ECHO_HOSTS", "main.relay.test");
    return true;
}();

class TwoInstallationsEchoTest : public InstallationsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kEchoesServed);
        ASSERT_TRUE(relay().echoes);
        relay().echoes->clear();
        announce(u"main.relay.test"_s);
        relay().server->addHook([this](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.header("host").value_or(QByteArray()).startsWith("cell7.relay.test"))
                ++m_atUnnamedHost;
            return std::nullopt;
        });
        startInstallations(2);
    }

    void TearDown() override
    {
        relay().control->announceEchoes(std::nullopt);
        relay().server->clearHooks();
        InstallationsTest::TearDown();
    }

    static void announce(const QString& host)
    {
        const QString origin = u"https://"_s + host + u':' + QString::number(relay().cellPort);
        relay().control->announceEchoes(Json { { "public", "on" }, { "open", true }, { "origin", origin } });
    }

    static Json echoAsk(PeerProcess& peer, const char* op, const Json& more = Json::object())
    {
        Json request { { "op", op }, { "id", "E1" } };
        request.update(more);
        return peer.ask(request);
    }

    // The views of each post as `peer` loads them.
    static std::vector<qint64> views(PeerProcess& peer)
    {
        std::vector<qint64> out;
        for (const Json& post : echoAsk(peer, "echoLoad").value("posts", Json::array()))
            out.push_back(post.value("views", qint64(-1)));
        return out;
    }

    size_t signatures() const
    {
        size_t n = 0;
        for (const Json& line : relay().server->log())
            n += line.dump().find("/api/echo_attune/sign") != std::string::npos ? 1 : 0;
        return n;
    }

    int m_atUnnamedHost = 0;
};

TEST_F(TwoInstallationsEchoTest, both_read_the_echo_views_count_once_per_poster_and_b_keeps_it_across_a_restart)
{
    PeerProcess& a = peer(0);
    PeerProcess& b = peer(1);
    const Json key = echoAsk(a, "echoKey");
    ASSERT_TRUE(key.contains("pn")) << key.dump();
    const Json echo { { "id", "E1" }, { "handle", "garden" }, { "title", "Garden" }, { "conductor", key["pn"] } };
    relay().echoes->createEcho(echo);
    relay().echoes->seedPosts(u"E1"_s,
        Json::array({ { { "id", "p1" }, { "pn", "x" }, { "body", "one" } }, { { "id", "p2" }, { "pn", "x" } },
            { { "id", "r1" }, { "parent", "p1" }, { "pn", "x" } } }));

    for (PeerProcess* peer : { &a, &b }) {
        ASSERT_TRUE(echoAsk(*peer, "echoState")["available"] == false) << "open before consent";
        ASSERT_EQ(echoAsk(*peer, "echoConsent"), ok());
        const Json attuned = echoAsk(*peer, "echoAttune", Json { { "echo", echo } });
        ASSERT_EQ(attuned.value("posts", Json::array()).size(), 3u) << attuned.dump();
        EXPECT_EQ(echoAsk(*peer, "echoState")["origin"], "https://main.relay.test:" + std::to_string(relay().cellPort));
    }
    EXPECT_TRUE(echoAsk(a, "echoState")["conductor"]);
    EXPECT_FALSE(echoAsk(b, "echoState")["conductor"]);

    // One view of each top-level post per poster; loading again counts none.
    const std::vector<qint64> twice { 2, 2, 0 };
    ASSERT_TRUE(eventually([&] { return views(a) == twice; })) << Json(views(a)).dump();
    EXPECT_EQ(views(b), twice);

    const size_t minted = signatures();
    b.quit();
    ASSERT_EQ(b.start(), ready());
    ASSERT_EQ(onboard(b).account, account(1));
    const Json state = echoAsk(b, "echoState");
    EXPECT_TRUE(state["attuned"]) << state.dump();
    EXPECT_TRUE(state["token"]) << state.dump();
    EXPECT_EQ(views(b), twice);
    EXPECT_EQ(signatures(), minted);
    EXPECT_EQ(m_atUnnamedHost, 0);
}

TEST_F(TwoInstallationsEchoTest, an_origin_at_a_host_the_deployment_does_not_name_gets_no_request)
{
    PeerProcess& b = peer(1);
    relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "garden" } });
    relay().echoes->seedPosts(u"E1"_s, Json::array({ { { "id", "p1" }, { "pn", "x" } } }));
    // B's next join, after a restart, announces the unnamed host.
    announce(u"cell7.relay.test"_s);
    b.quit();
    ASSERT_EQ(b.start(), ready());
    ASSERT_EQ(onboard(b).account, account(1));
    EXPECT_GE(loggedCount(b, u"origin_refused"_s), 1);
    EXPECT_TRUE(echoAsk(b, "echoState")["origin"].is_null());
    ASSERT_EQ(echoAsk(b, "echoConsent"), ok());
    const Json attuned = echoAsk(b, "echoAttune", Json { { "echo", { { "id", "E1" }, { "handle", "garden" } } } });
    EXPECT_EQ(attuned.value("posts", Json::array()).size(), 1u) << attuned.dump();
    EXPECT_EQ(m_atUnnamedHost, 0);
}

} // namespace
} // namespace velkani::test
