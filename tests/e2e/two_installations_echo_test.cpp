// A public Echo between two installations over the local relay's Echo
// service, announced at a second host the deployment names for Echoes: A,
// the Conductor by the poster key it reports, and B agree and attune, both
// read the seeded posts, and each post's views count once per poster and
// day; B's attuned Echo and today's token survive its restart. An origin at
// a host the deployment does not name is refused, and no request reaches it.
// A and B then run an Echo: a Resonance with a title and a picture, a
// Reverb that A hears of in one notification whose tap asks for the Echo,
// review of every post, a mute and a removal; a post altered in flight is
// refused.

#include "app/social/echo/echo_api.h"
#include "app/util/json_parse.h"
#include "tests/e2e/installations_fixture.h"
#include "tests/e2e/peer_json.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QCryptographicHash>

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

// The post of `id` among what a peer answered, or null.
Json postIn(const Json& answered, const std::string& id)
{
    for (const Json& post : answered.value("posts", Json::array()))
        if (post.value("id", "") == id)
            return post;
    return nullptr;
}

TEST_F(TwoInstallationsEchoTest, a_conductor_and_a_reader_post_review_mute_and_remove)
{
    PeerProcess& a = peer(0);
    PeerProcess& b = peer(1);
    const Json aKey = echoAsk(a, "echoKey");
    const Json bKey = echoAsk(b, "echoKey");
    ASSERT_TRUE(aKey.contains("pn") && bKey.contains("pn")) << aKey.dump() << bKey.dump();
    relay().echoes->createEcho(
        Json { { "id", "E1" }, { "handle", "garden" }, { "review", "open" }, { "conductor", aKey["pn"] } });
    Json posted;
    relay().server->addHook([&posted](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.method == "POST" && r.path == u"/api/echo/E1/posts"_s && posted.is_null())
            posted = Json { { "token", r.header("x-velkani-attune").value_or(QByteArray()).toStdString() },
                { "body", parseJson(r.body) } };
        return std::nullopt;
    });
    for (PeerProcess* peer : { &a, &b }) {
        ASSERT_EQ(echoAsk(*peer, "echoConsent"), ok());
        ASSERT_FALSE(echoAsk(*peer, "echoAttune", Json { { "echo", { { "id", "E1" }, { "handle", "garden" } } } })
                         .contains("error"));
    }

    QByteArray picture("\x89PNG\r\n\x1a\n", 8);
    picture.append(QByteArray(5000, 'g'));
    const Json uploaded = echoAsk(a, "echoUpload",
        Json { { "b64",
            picture.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString() } });
    ASSERT_TRUE(uploaded.contains("media")) << uploaded.dump();
    ASSERT_EQ(echoAsk(a, "echoPost",
                  Json { { "body", "Morning in the garden" }, { "title", "First light" },
                      { "media", Json::array({ uploaded["media"] }) } }),
        (Json { { "notice", nullptr } }));
    const Json aOwn = echoAsk(a, "echoLoad");
    ASSERT_EQ(aOwn["posts"].size(), 1u) << aOwn.dump();
    const Json resonance = aOwn["posts"][0];

    // B's first refresh since its start reads A's post, tag and picture.
    const Json bSees = echoAsk(b, "echoRefresh");
    const Json seen = postIn(bSees, resonance["id"]);
    ASSERT_FALSE(seen.is_null()) << bSees.dump();
    EXPECT_EQ(seen["title"], "First light");
    EXPECT_EQ(seen["tag"], resonance["tag"]);
    ASSERT_EQ(seen["media"], Json::array({ uploaded["media"] }));
    const Json fetched = echoAsk(b, "echoPicture", Json { { "media", uploaded["media"] } });
    EXPECT_EQ(fetched["status"], 200);
    EXPECT_EQ(fetched["sha"], QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex().toStdString());

    // B reverbs: A's next refresh raises one notification; its tap asks for the Echo.
    ASSERT_FALSE(echoAsk(a, "echoRefresh").contains("error"));
    ASSERT_EQ(echoAsk(b, "echoPost", Json { { "body", "Lovely" }, { "parent", resonance["id"] } }),
        (Json { { "notice", nullptr } }));
    const Json reverb = echoAsk(b, "echoLoad")["posts"].back();
    echoAsk(a, "echoRefresh");
    const Json shown = echoAsk(a, "echoNotices")["shown"];
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["body"], reverb["tag"].get<std::string>().substr(0, 4) + " reverbed your Resonance");
    EXPECT_EQ(shown[0]["payload"], "echo:E1");
    EXPECT_EQ(shown[0]["id"], 4900);
    EXPECT_EQ(echoAsk(a, "echoTap", Json { { "payload", shown[0]["payload"] } })["request"], "E1");

    // Every post waits for review: A approves B's from the queue.
    ASSERT_EQ(echoAsk(a, "echoModerate", Json { { "what", "review" }, { "target", "all" } }), ok());
    ASSERT_EQ(echoAsk(b, "echoPost", Json { { "body", "Is this live?" } }),
        (Json { { "notice", "Sent — waiting for the Conductor to review it." } }));
    const Json queue = echoAsk(a, "echoPending");
    ASSERT_EQ(queue.value("posts", Json::array()).size(), 1u) << queue.dump();
    ASSERT_EQ(echoAsk(a, "echoReview", Json { { "post", queue["posts"][0]["id"] }, { "approve", true } }), ok());
    EXPECT_EQ(echoAsk(a, "echoPending")["posts"].size(), 0u);
    echoAsk(b, "echoRefresh");
    EXPECT_EQ(loggedCount(b, u"pending_approved"_s), 1);

    // Muted, B can no longer post; its Reverb removed, B sees it so.
    ASSERT_EQ(echoAsk(a, "echoModerate", Json { { "what", "mute" }, { "target", bKey["pn"] } }), ok());
    EXPECT_EQ(
        echoAsk(b, "echoPost", Json { { "body", "Hello?" } }), failure(u"The Conductor has muted you in this Echo."_s));
    ASSERT_EQ(echoAsk(a, "echoModerate", Json { { "what", "remove" }, { "target", reverb["id"] } }), ok());
    EXPECT_EQ(postIn(echoAsk(b, "echoRefresh"), reverb["id"]).value("removed", false), true);

    // A's first post replayed with another body: its signature no longer holds.
    ASSERT_FALSE(posted.is_null());
    Json altered = posted["body"];
    altered["body"] = "Evening in the garden";
    try {
        await(EchoApi(relay().mainUrl()).createPost(u"E1"_s, qstr(posted["token"].get<std::string>()), altered));
        ADD_FAILURE() << "an altered post was taken";
    } catch (const EchoApiError& error) {
        EXPECT_EQ(error.status(), 403);
    }
}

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
