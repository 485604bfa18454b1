// The ICE servers of calls from the local relay's "/api/turn": when the
// relay is asked again, the fallbacks when it cannot answer, the STUN
// servers derived from TURN URIs (checked against an independent Python
// rule), one request for calls made together, and coturn granting an
// allocation with the relay's credentials under the shared secret.

#include "app/state/calls/calls_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/sync/support/turn_server.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// A test starts with a relay that offers a TURN and a TURNS URI on one host for an hour, and reads
// the app's answer through servers(). asked() counts requests on the relay's side, so an answer
// from the cache shows as a count that stays put.
class IceServersTest : public test::RelayStateTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first here and last in TearDown, so the relay's settings are
        // touched only while it is up.
        RelayStateTest::SetUp();
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        relay().turn->settings.uris = { u"turn:turn.relay.test:3478?transport=udp"_s, u"turns:turn.relay.test:443"_s };
        relay().turn->settings.ttlS = 3600;
    }
    void TearDown() override
    {
        // Replacing the whole struct undoes the URIs, the lifetime and a cleared secret together,
        // so the secret has to be given again.
        relay().turn->settings = relay::TurnSettings { .secret = test::LocalRelay::kTurnSecret };
        qunsetenv("VELKANI_CALL_FALLBACK_STUN");
        RelayStateTest::TearDown();
    }
    Json servers() { return await(state().calls()._callIceServers()); }
    size_t asked() const { return statuses("GET", u"/api/turn"_s).size(); }
    // Renders the list as one string, with "+cred" after an entry that carries a username, so a
    // single comparison covers order, URLs and which entries have credentials.
    static std::string urlsOf(const Json& servers)
    {
        std::string out;
        for (const Json& server : servers)
            out += server["urls"].dump() + (server.contains("username") ? "+cred " : " ");
        return out;
    }
};

TEST_F(IceServersTest, the_relay_is_asked_again_exactly_when_the_credentials_stop_being_fresh)
{
    connectLive();
    struct Row {
        qint64 ttl;
        std::chrono::seconds freshFor;
    };
    // Lifetimes of 3600 and 361 seconds lose 300 of them (3300 and 61 remain), while one of 300 is
    // used whole.
    for (const Row row : { Row { 3600, 3300s }, Row { 300, 300s }, Row { 361, 61s } }) {
        SCOPED_TRACE(row.ttl);
        relay().turn->settings.ttlS = row.ttl;
        // Longer than the longest lifetime in the table, so the previous row's answer has run out
        // and the new lifetime is fetched.
        advance(10'000s);
        const size_t before = asked();
        const Json first = servers();
        EXPECT_EQ(asked(), before + 1);
        // One second before the limit the cache still answers; the next second brings the second
        // request.
        advance(row.freshFor - 1s);
        EXPECT_EQ(servers(), first);
        EXPECT_EQ(asked(), before + 1);
        advance(1s);
        servers();
        EXPECT_EQ(asked(), before + 2);
    }
    EXPECT_EQ(urlsOf(servers()),
        R"("stun:turn.relay.test:3478" ["turn:turn.relay.test:3478?transport=udp","turns:turn.relay.test:443"]+cred )");
}

TEST_F(IceServersTest, a_failing_relay_leaves_the_cached_servers_within_their_life_then_the_derived_stun_alone)
{
    connectLive();
    const Json good = servers();
    ASSERT_EQ(good.size(), 2u);
    // Without its secret the relay cannot issue credentials; TearDown puts it back.
    relay().turn->settings.secret.clear();

    // 3400 s is past the 3300 s of freshness but within the 3600 s of life: the app asks again,
    // fails, and keeps the cached servers.
    advance(3400s);
    EXPECT_EQ(servers(), good);
    EXPECT_EQ(logged(u"call"_s, u"turn_creds_stale"), std::vector<std::string> { R"({"why":"unavailable"})" });

    // 3700 s in total is past the credentials' life, so the TURN entry goes and only good[0], the
    // STUN server derived from the URIs, is left. Having that one keeps the public fallback out of
    // use.
    advance(300s);
    EXPECT_EQ(servers(), Json::array({ good[0] }));
    EXPECT_EQ(count(u"call"_s, u"turn_unavailable"), 1u);
    EXPECT_EQ(count(u"call"_s, u"stun_public_fallback"), 0u);
}

// connectLive() is not called, so there is no token and the relay is not asked at all. The setting
// is split at its commas into one server per URL.
TEST_F(IceServersTest, without_a_token_and_never_credentials_the_public_stun_setting_serves)
{
    qputenv("VELKANI_CALL_FALLBACK_STUN", "stun:one.stun.test:19302,stun:two.stun.test:19302");
    EXPECT_EQ(servers(),
        (Json::array(
            { Json { { "urls", "stun:one.stun.test:19302" } }, Json { { "urls", "stun:two.stun.test:19302" } } })));
    EXPECT_EQ(asked(), 0u);
    EXPECT_EQ(count(u"call"_s, u"turn_unavailable"), 1u);
    EXPECT_EQ(logged(u"call"_s, u"stun_public_fallback"), std::vector<std::string> { R"({"why":"no_token"})" });
}

TEST_F(IceServersTest, calls_made_while_the_cache_is_stale_share_one_relay_request)
{
    connectLive();
    // A QCoro task runs as soon as it is called, up to its first suspension, so the second call
    // begins while the first still waits for the relay.
    QCoro::Task<Json> first = state().calls()._callIceServers();
    QCoro::Task<Json> second = state().calls()._callIceServers();
    const Json a = await(std::move(first));
    const Json b = await(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(asked(), 1u);
}

TEST_F(IceServersTest, media_sealing_follows_the_relays_calls_setting_and_its_refusal_is_logged_once_per_join)
{
    connectLive();
    EXPECT_TRUE(state().calls().mediaE2eeAllowed());
    relay().control->announceMediaE2ee(false);
    // The changed setting is picked up by joining again; asking twice afterwards shows that the
    // log entry belongs to the join and not to the question.
    rejoin();
    EXPECT_FALSE(state().calls().mediaE2eeAllowed());
    EXPECT_FALSE(state().calls().mediaE2eeAllowed());
    EXPECT_EQ(count(u"call"_s, u"media_e2ee_off_by_relay"), 1u);
    relay().control->announceMediaE2ee(std::nullopt);
}

TEST(IceServerRules, derived_stun_follows_the_independent_rule_and_a_flat_answer_gives_one_server)
{
    // Ten URIs: blanks around one, missing ports, queries, a bracketed IPv6 host, a path, a scheme
    // that is not TURN, and two that differ only in their query.
    const QStringList uris { u"turns:secure.test:443?transport=tcp"_s, u"turn:plain.test"_s,
        u"  turn:plain.test:3478 "_s, u"turn:query.test:5349?transport=tcp"_s, u"turns:secure.test:5349"_s,
        u"stun:not.turn:3478"_s, u"turn:[::1]:3478"_s, u"turn:path.test/x"_s, u"turn:two.test:1"_s,
        u"turn:two.test:1?transport=udp"_s };
    Json list = Json::array();
    for (const QString& uri : uris)
        list.push_back(uri.toStdString());
    const test::OracleRun run
        = test::runPythonOracle(u"tests/state/calls/oracle/calls_oracle.py"_s, { { "stun", list } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    Json expected = Json::array();
    for (const Json& url : run.output)
        expected.push_back(Json { { "urls", url } });
    EXPECT_EQ(IceServers::_stunFromTurnUris(uris), expected);
    // Fixes the count as well, so that both sides agreeing on an empty or shortened list would not
    // pass.
    EXPECT_EQ(expected.size(), 6u);

    // A flat answer becomes one server: "uris" turns into "urls", and "ttl" is not carried over.
    const Json flat { { "uris", { "turn:a.test:3478" } }, { "username", "u" }, { "credential", "c" }, { "ttl", 60 } };
    EXPECT_EQ(IceServers::_turnServersFrom(flat),
        Json::array({ Json { { "urls", { "turn:a.test:3478" } }, { "username", "u" }, { "credential", "c" } } }));
    // The number 5 and the entry without URLs are dropped, the 7 is taken out of the URL list, and
    // missing credentials become null.
    const Json listed { { "servers",
        { 5, Json { { "urls", Json::array() } }, Json { { "urls", { "turn:b.test", 7 } } } } } };
    EXPECT_EQ(IceServers::_turnServersFrom(listed),
        Json::array({ Json { { "urls", { "turn:b.test" } }, { "username", nullptr }, { "credential", nullptr } } }));
    EXPECT_TRUE(IceServers::_turnServersFrom(std::nullopt).empty());
}

TEST_F(IceServersTest, coturn_grants_an_allocation_with_the_relays_credentials_and_refuses_a_wrong_one)
{
    test::TurnServer turn;
    ASSERT_TRUE(turn.start(test::LocalRelay::kTurnSecret)) << turn.why().toStdString();
    // Set before the first request, so the relay's answer names the port this coturn listens on.
    relay().turn->settings.uris = { u"turn:127.0.0.1:%1?transport=udp"_s.arg(turn.port()) };
    connectLive();
    const Json got = servers();
    ASSERT_EQ(got.size(), 2u);
    const Json& server = got[1];
    const std::string username = server["username"].get<std::string>();
    EXPECT_NE(username.find(":" + state().values().accountId->toStdString()), std::string::npos);
    // Both attempts use the same username, so the credential alone decides between grant and
    // refusal.
    const auto allocate = [&](const std::string& credential) {
        const Json input { { "allocate",
            { { "host", "127.0.0.1" }, { "port", turn.port() }, { "username", username },
                { "credential", credential } } } };
        return test::runPythonOracle(u"tests/state/calls/oracle/calls_oracle.py"_s, input);
    };
    const test::OracleRun granted = allocate(server["credential"].get<std::string>());
    ASSERT_EQ(granted.exitCode, 0) << granted.errors.toStdString();
    EXPECT_EQ(granted.output, (Json { { "ok", true } }));
    const test::OracleRun refused = allocate("d3JvbmcgY3JlZGVudGlhbA==");
    // A refusal is still a successful run of the oracle: it comes back as output with code 401,
    // while a nonzero exit means the script itself failed.
    ASSERT_EQ(refused.exitCode, 0) << refused.errors.toStdString();
    EXPECT_EQ(refused.output.value("code", 0), 401) << refused.output.dump();
}

} // namespace
} // namespace velkani
