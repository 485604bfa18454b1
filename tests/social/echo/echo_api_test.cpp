// The Echo service client against the local relay's Echo service: scripted
// answers and their error codes, the attune token the service grants and
// checks, and ids that must never reach a path.

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/net/relay/relay_exception.h"
#include "app/social/echo/echo_api.h"
#include "app/social/echo/echo_public_crypto.h"
#include "relay/relay_types.h"
#include "tests/social/echo/echo_service_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;

QString u8s(const char* text)
{
    return QString::fromUtf8(text);
}

// Runs the task to its end, drops its value and reduces the outcome to code and status, so one
// comparison checks both. Only EchoApiError is caught, and an exception of another type goes on to
// the test. A call that succeeds gives "no failure" with 0, which no expected refusal equals.
template <typename T> std::pair<QString, int> failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const EchoApiError& error) {
        return { error.code(), error.status() };
    }
    return { u8s("no failure"), 0 };
}

class EchoApiTest : public ::testing::Test, protected test::EchoServiceFixture {
protected:
    // Answers every request to `path` with `response`, recording what came.
    void script(const QString& path, relay::RelayResponse response)
    {
        // The hook runs after script() has returned, so path and response are captured by value.
        // Only the path is compared, not the method, so one script answers both createPost() and
        // posts(), or both POST and DELETE. Returning nullopt leaves a request for another path to
        // the service.
        server.addHook([this, path, response](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path != path)
                return std::nullopt;
            seen.push_back(r);
            return relay::HookAction::answer(response);
        });
    }

    // Mints for the fixture's registered account. Each call spends one signing of the day's
    // allowance, which the test of minting failures relies on.
    QString mint(const QString& echoId) { return await(EchoPublicCrypto::mintAttune(api(), kRelayToken, echoId)); }

    // Scripted requests in order of arrival. Clearing the server's hooks does not empty this, so a
    // test that counts entries must count from its first script on.
    std::vector<relay::RelayRequest> seen;
};

TEST_F(EchoApiTest, failed_answers_carry_the_services_code_or_the_operations_prefix)
{
    addEcho(u8s("E42"));
    const QString json = u8s("application/json");
    // A JSON body with an error field supplies the code, so "muted" comes through unchanged beside
    // status 500.
    script(u8s("/api/echo/E42/posts"), relay::RelayResponse::text(500, R"({"error":"muted"})", "application/json"));
    EXPECT_EQ(failureOf(api().createPost(u8s("E42"), u8s("t"), Json::object())), std::make_pair(u8s("muted"), 500));
    server.clearHooks();
    // With no JSON error to read, the code is the operation's prefix plus the status. The same 503
    // page therefore gives "post_503" from createPost() and "posts_503" from posts().
    script(u8s("/api/echo/E42/posts"), relay::RelayResponse::text(503, "<html>busy</html>", "text/html"));
    EXPECT_EQ(failureOf(api().createPost(u8s("E42"), u8s("t"), Json::object())), std::make_pair(u8s("post_503"), 503));
    EXPECT_EQ(failureOf(api().posts(u8s("E42"), u8s("t"))), std::make_pair(u8s("posts_503"), 503));
    server.clearHooks();
    script(u8s("/api/echo/E9/posts"), relay::RelayResponse::empty(404));
    EXPECT_EQ(failureOf(api().posts(u8s("E9"), u8s("t"))), std::make_pair(u8s("posts_404"), 404));
    // E9 was never added. show() reports that as an empty result, while the 404 for its posts
    // above is a failure.
    EXPECT_FALSE(await(api().show(u8s("E9"))));
    server.clearHooks();
    // The signing refusal is read by its status alone.
    script(u8s("/api/echo_attune/sign"), relay::RelayResponse::text(429, R"({"error":"other"})", "application/json"));
    EXPECT_EQ(failureOf(api().attuneSign(kRelayToken, { u8s("x") })), std::make_pair(u8s("attune_budget"), 429));
    server.clearHooks();
    script(u8s("/api/echo_attune/sign"), relay::RelayResponse::text(502, R"({"error":"other"})", "application/json"));
    // Other statuses get the prefix form, and the "other" in the body is ignored here too.
    EXPECT_EQ(failureOf(api().attuneSign(kRelayToken, { u8s("x") })), std::make_pair(u8s("attune_502"), 502));
    server.clearHooks();
    // A success answer of the wrong shape is no refusal.
    script(u8s("/api/echo/E42/posts"), relay::RelayResponse::text(200, R"({"posts":{}})", "application/json"));
    // "posts" is an object where a list belongs, so the answer is reported as a type error and not
    // as an EchoApiError code.
    EXPECT_THROW(await(api().posts(u8s("E42"), u8s("t"))), RelayTypeError);
}

TEST_F(EchoApiTest, amplify_and_its_undo_send_the_same_body_and_addresses_are_built)
{
    addEcho(u8s("E42"), 1);
    // The amp is written as 4.0, so the calls below also prove that a count sent as a JSON float
    // is accepted and compares equal to 4.
    script(
        u8s("/api/echo/E42/posts/p0/amplify"), relay::RelayResponse::text(200, R"({"amp":4.0})", "application/json"));
    EXPECT_EQ(await(api().amplify(u8s("E42"), u8s("p0"), u8s("tok"), u8s("vote1"), false)), 4);
    // The last argument selects the undo: false sends POST and true sends DELETE to the same path.
    EXPECT_EQ(await(api().amplify(u8s("E42"), u8s("p0"), u8s("tok"), u8s("vote1"), true)), 4);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[1].method, "DELETE");
    EXPECT_EQ(seen[0].body, seen[1].body);
    // The vote token travels in the body even for DELETE, while the attune token goes in a header.
    EXPECT_EQ(Json::parse(seen[1].body.toStdString()), (Json { { "vote", "vote1" } }));
    EXPECT_EQ(seen[1].header("x-velkani-attune"), QByteArray("tok"));
    EXPECT_TRUE(api().avatarUrl(u8s("E42"), u8s("7")).endsWith(u8s("/api/echo/E42/avatar?v=7")));
    // The fixture builds the client with a slash after the origin, so this also checks that
    // joining the address leaves no double slash.
    EXPECT_EQ(api().mediaUrl(u8s("E42"), u8s("vid3")), origin() + u8s("/api/echo/E42/media/vid3"));
    EXPECT_EQ(EchoApi::posterId(u8s("vid3")), u8s("vid3p"));
}

TEST_F(EchoApiTest, ids_that_could_change_the_path_never_reach_the_service)
{
    addEcho(u8s("E42"), 1);
    // Each entry breaks the rule in its own way: a separator, a parent step, a query, nothing at
    // all, a space, one character over the limit of 64, a letter outside ASCII, and a trailing
    // line break, which a pattern ending in "$" can let through.
    const QString bad[]
        = { u8s("a/b"), u8s(".."), u8s("E42?x=1"), u8s(""), u8s("a b"), QString(65, u'a'), u8s("é"), u8s("E42\n") };
    for (const QString& id : bad) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(EchoApi::isSafeId(id));
        EXPECT_EQ(failureOf(api().show(id)).first, u8s("bad_id"));
        // The Echo id is good here and the bad one stands in the post's place, so every id
        // argument has to be checked and not just the first.
        EXPECT_EQ(failureOf(api().view(u8s("E42"), id, u8s("t"), u8s("v"))).first, u8s("bad_id"));
        EXPECT_EQ(failureOf(api().standing(u8s("E42"), u8s("t"), id)).first, u8s("bad_id"));
    }
    // Proves the ids were refused before anything was sent. It holds because addEcho() writes to
    // the service object directly and no earlier call in this test makes a request.
    EXPECT_EQ(echoes->requestsServed(), 0);
    EXPECT_TRUE(EchoApi::isSafeId(QString(64, u'a')));
    EXPECT_TRUE(EchoApi::isSafeId(u8s("Az09_-")));
}

TEST_F(EchoApiTest, a_minted_token_reads_the_echo_it_names_today_only)
{
    addEcho(u8s("E42"), 3);
    addEcho(u8s("E43"), 1);
    const QString token = mint(u8s("E42"));
    // A token is two base64url halves around a dot: the signed message, then its signature.
    const QStringList halves = token.split(u'.');
    ASSERT_EQ(halves.size(), 2);
    const QString message = QString::fromUtf8(*fromBase64Url(halves[0]));
    EXPECT_EQ(message, EchoPublicCrypto::attuneMessage(u8s("E42"), EchoPublicCrypto::utcDay()));

    const Json posts = await(api().posts(u8s("E42"), token));
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0]["id"], "p0");
    // E43 exists, so the 401 comes from the token naming another Echo and not from a missing one.
    EXPECT_EQ(failureOf(api().posts(u8s("E43"), token)), std::make_pair(u8s("unauthorized"), 401));
    // Replaces the service's idea of the current day. The token still carries the real day, so the
    // Echo it could read a moment ago now refuses it.
    echoes->today = [] { return u8s("2999-01-01"); };
    EXPECT_EQ(failureOf(api().posts(u8s("E42"), token)).second, 401);

    // The signature is RSASSA-PSS (SHA-384, MGF1-SHA-384, 48-byte salt) of the message.
    const auto key = await(api().key(kRelayToken));
    ASSERT_TRUE(key);
    // The key's numbers and the message go over as hex, while the signature stays in the base64url
    // form it has in the token.
    const Json input { { "cases",
        Json::array({ Json { { "name", "attune" }, { "n", key->n.toBytes(key->n.byteLength()).toHex().toStdString() },
            { "e", key->e.toBytes(key->e.byteLength()).toHex().toStdString() },
            { "message", message.toUtf8().toHex().toStdString() }, { "signature", halves[1] },
            { "salt_length", 48 } } }) } };
    // The oracle's exit code is its verdict, and its error output becomes the failure message.
    const auto run = test::runPythonOracle(u8s("tests/crypto/identity/oracle/blind_rsa_oracle.py"), input);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

TEST_F(EchoApiTest, views_count_once_per_view_token)
{
    addEcho(u8s("E42"), 2);
    const QString token = mint(u8s("E42"));
    // Three calls with two distinct view tokens: the repeated "v1" adds nothing, so p1 ends at 2
    // views and p0 stays at 0.
    for (const char* view : { "v1", "v1", "v2" })
        await(api().view(u8s("E42"), u8s("p1"), token, s(view)));
    const Json posts = await(api().posts(u8s("E42"), token));
    EXPECT_EQ(posts[1]["views"], 2);
    EXPECT_EQ(posts[0]["views"], 0);
    EXPECT_EQ(await(api().postStatus(u8s("E42"), u8s("p1"), token)), u8s("live"));
    // Only p0 and p1 were seeded, so the status of p9 is empty and no error is raised.
    EXPECT_FALSE(await(api().postStatus(u8s("E42"), u8s("p9"), token)));
    const Json standing = await(api().standing(u8s("E42"), token, u8s("pnA")));
    // addEcho() gives its posts to "pnA", so both count towards that poster.
    EXPECT_EQ(standing["posts"], 2);
}

TEST_F(EchoApiTest, minting_fails_with_its_codes)
{
    addEcho(u8s("E42"));
    // The key is only for registered accounts.
    EXPECT_EQ(
        failureOf(EchoPublicCrypto::mintAttune(api(), u8s("unknown"), u8s("E42"))), std::make_pair(u8s("no_key"), 503));
    echoes->setDailyAllowance(1);
    // Uses up the allowance of one, so the next mint is refused with the budget code.
    mint(u8s("E42"));
    EXPECT_EQ(failureOf(EchoPublicCrypto::mintAttune(api(), kRelayToken, u8s("E42"))),
        std::make_pair(u8s("attune_budget"), 429));
    echoes->setDailyAllowance(10);
    // The answer succeeds with 200 but holds no signature, so the client raises its own failure
    // with status 500.
    script(u8s("/api/echo_attune/sign"), relay::RelayResponse::text(200, R"({"sigs":[null]})", "application/json"));
    EXPECT_EQ(failureOf(EchoPublicCrypto::mintAttune(api(), kRelayToken, u8s("E42"))),
        std::make_pair(u8s("attune_failed"), 500));
    server.clearHooks();
    // A signature that is present but unusable also ends in "attune_failed". Only the code is
    // compared here.
    script(u8s("/api/echo_attune/sign"), relay::RelayResponse::text(200, R"({"sigs":["AAAA"]})", "application/json"));
    EXPECT_EQ(failureOf(EchoPublicCrypto::mintAttune(api(), kRelayToken, u8s("E42"))).first, u8s("attune_failed"));
}

} // namespace
} // namespace velkani
