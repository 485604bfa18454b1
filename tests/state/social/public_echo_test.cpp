// Public Echoes through the real state and the local relay's Echo service:
// the stored state loads what is sound, the join's announcement opens and
// closes the switch and names only hosts the deployment allows, the gate's
// sentences, attuning with its attune token, views of the first 50 posts,
// a gone Echo, and the token's life across a 401, a new day and a restart.

#include "tests/state/social/public_echo_fixture.h"

namespace velkani::test {
namespace {

// Each unsound entry sits beside a sound one, so the load has to drop entries one at a time;
// throwing the whole list away would lose E1 and E4 as well.
TEST_F(PublicEchoTest, the_stored_state_keeps_what_is_sound)
{
    const QString today = EchoPublicCrypto::utcDay();
    const QString yesterday
        = EchoPublicCrypto::utcDay(QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() - 86'400'000, Qt::UTC));
    // E2 has no handle and E/3 has a slash in its id, so of the four attuned entries just E1 and
    // E4 are expected back.
    const Json stored { { "attuned",
                            Json::array({ { { "id", "E1" }, { "handle", "one" } }, { { "id", "E2" } },
                                { { "id", "E/3" }, { "handle", "bad" } }, { { "id", "E4" }, { "handle", "four" } } }) },
        { "dir", Json::array({ { { "id", "D1" }, { "handle", "d" } } }) },
        { "tokens",
            { { "E1", { { "d", yesterday }, { "t", "old" } } }, { "E4", { { "d", today }, { "t", "fresh" } } } } },
        { "seen", { { "E1", 12 } } }, { "valve", "on" }, { "open", true }, { "origin", "http://relay.test:1" },
        { "pending",
            { { "E1", Json::array({ { { "id", "q1" }, { "status", "pending" } }, { { "body", "no id" } }, 3 }) } } } };
    put(u"velkani.echo_public"_s, qstr(stored.dump()));
    await(state().loadSettings());

    const StoredPublicEchoes& s = echoes().stored();
    QStringList attuned;
    for (const auto& [id, echo] : s.attuned)
        attuned << id;
    EXPECT_EQ(attuned, (QStringList { u"E1"_s, u"E4"_s }));
    EXPECT_EQ(s.directory.size(), 1u);
    // Yesterday's token is dropped although E1 itself stays attuned; E4's token carries today's
    // UTC day and is kept.
    EXPECT_FALSE(s.tokens.find(u"E1"_s));
    ASSERT_TRUE(s.tokens.find(u"E4"_s));
    EXPECT_EQ(*s.seen.find(u"E1"_s), 12);
    EXPECT_FALSE(s.origin);
    EXPECT_TRUE(s.open);
    ASSERT_TRUE(s.pending.find(u"E1"_s));
    // Of the three pending items one is an object with an id; the object without an id and the
    // bare number 3 are left out.
    EXPECT_EQ(s.pending.find(u"E1"_s)->size(), 1u);
    // With the stored origin refused, requests go to the relay's own base URL.
    EXPECT_EQ(echoes()._echoApi().origin(), state().relayBaseUrl());
}

// A changed announcement reaches the state with a join, so each announceEchoes() is followed by
// rejoin() before anything is expected of it. Consent is stored at the start, so that the later
// refusals can come from the switch alone.
TEST_F(PublicEchoTest, the_join_opens_and_closes_the_switch_and_names_only_allowed_hosts)
{
    put(u"velkani.echo_consent"_s, PublicEchoFamily::kConsentVersion);
    await(state().loadSettings());
    connectLive();
    EXPECT_FALSE(echoes().publicEchoesAvailable());
    EXPECT_EQ(echoes().stored().valve, u"off"_s); // a join without "echoes" changes nothing

    relay().control->announceEchoes(
        Json { { "public", "on" }, { "open", true }, { "origin", "https://elsewhere.test:9" } });
    rejoin();
    // A refused origin does not hold back the rest of the announcement: the switch opens, while
    // the origin stays unset and the refusal is logged once.
    EXPECT_TRUE(echoes().publicEchoesAvailable());
    EXPECT_FALSE(echoes().stored().origin);
    EXPECT_EQ(count(u"echo"_s, u"origin_refused"), 1u);
    EXPECT_EQ(count(u"echo"_s, u"valve_open"), 1u);

    relay().control->announceEchoes(
        Json { { "public", "paused" }, { "open", false }, { "origin", relay().mainUrl() } });
    rejoin();
    EXPECT_EQ(count(u"echo"_s, u"valve_closed"), 1u);
    // The relay's own URL is an allowed origin and is stored even when the same announcement
    // closes the switch.
    EXPECT_EQ(echoes().stored().origin, relay().mainUrl());
    const PublicEcho echo = addEcho(u"E1"_s, 1);
    EXPECT_EQ(await(echoes().attunePublic(echo)), kSwitchedOff);
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), kSwitchedOff);
    // The Echo exists at the service, so a count of zero shows that both calls ended at the gate
    // before a request was sent.
    EXPECT_EQ(requests("GET", u"/api/echo/E1"_s), 0u);
}

TEST_F(PublicEchoTest, without_consent_every_gated_call_sends_to_the_echoes_tab)
{
    relay().control->announceEchoes(Json { { "public", "on" }, { "open", true } });
    await(state().loadSettings());
    connectLive();
    // The gate must already be open when the calls are made, or they could return the switch's
    // sentence instead of the one about consent.
    VELKANI_WAIT_TRUE(echoes().stored().open);
    const PublicEcho echo = addEcho(u"E1"_s, 1);
    const QString agree = u"Agree to how Echoes works first — open the Echoes tab."_s;
    EXPECT_EQ(await(echoes().attunePublic(echo)), agree);
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), agree);
    await(echoes().recordConsent());
    EXPECT_EQ(stored(u"velkani.echo_consent"_s), PublicEchoFamily::kConsentVersion);
    // The same call passes as soon as consent is recorded, with no new join or settings load in
    // between.
    EXPECT_EQ(await(echoes().attunePublic(echo)), std::nullopt);
}

TEST_F(PublicEchoTest, attuning_loads_the_posts_and_reports_views_of_the_first_fifty)
{
    joinOpen(relay().mainUrl());
    // The service holds 70 numbered posts, p0 to p69, and two extra ones: an id with a slash and a
    // reply to p0. One of the 72 is dropped, which gives the 71 counted below.
    const PublicEcho echo = addEcho(
        u"E1"_s, 70, Json::array({ { { "id", "x/y" }, { "body", "slash" } }, { { "id", "r1" }, { "parent", "p0" } } }));
    EXPECT_EQ(await(echoes().attunePublic(echo)), std::nullopt);
    ASSERT_TRUE(echoes().stored().attuned.find(u"E1"_s));
    ASSERT_TRUE(echoes().posts(u"E1"_s));
    EXPECT_EQ(echoes().posts(u"E1"_s)->size(), 71u); // the post with "/" in its id is left out
    // Views may still be on their way when attunePublic() returns. The test waits for p49, the
    // last of the fifty, and settle() then gives surplus reports time to arrive; checked too
    // early, the zero counts for p50 onwards would prove nothing.
    VELKANI_WAIT_EQ(requests("POST", u"/api/echo/E1/posts/p49/view"_s), 1u);
    settle();
    for (int i = 0; i < 70; ++i) {
        SCOPED_TRACE(i);
        // The exact 1 also rules out a view reported twice. The edge lies between i = 49, expected
        // once, and i = 50, expected not at all.
        EXPECT_EQ(requests("POST", u"/api/echo/E1/posts/p"_s + QString::number(i) + u"/view"_s), i < 50 ? 1u : 0u);
    }
    // An id becomes part of the request path, where a slash would begin another segment, so the
    // dropped id must not turn up in any logged request.
    for (const Json& line : relay().server->log())
        EXPECT_EQ(line.dump().find("x/y"), std::string::npos) << line.dump();
    // One signing covers the first load and all fifty views, as they share the day's token.
    EXPECT_EQ(signings(), 1u);
    // The poster key the state reports is the Conductor test's key.
    EXPECT_EQ(echoes().posterKey(u"E1"_s)->size(), 43);

    // The service no longer has it: it leaves the attuned Echoes.
    relay().echoes->removeEcho(u"E1"_s);
    // A load that finds the Echo gone does two things: it returns the sentence and removes the
    // Echo from the stored attuned ones.
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), u"This Echo is no longer available."_s);
    EXPECT_FALSE(echoes().stored().attuned.find(u"E1"_s));
}

TEST_F(PublicEchoTest, the_attune_token_is_minted_again_after_a_401_and_on_a_new_day_only)
{
    joinOpen(relay().mainUrl());
    addEcho(u"E1"_s, 1);
    EXPECT_EQ(
        await(echoes().attunePublic(*PublicEcho::fromJson(Json { { "id", "E1" }, { "handle", "h" } }))), std::nullopt);
    // Signings are compared with a count taken beforehand, so each later step shows how many
    // tokens it alone cost.
    const size_t minted = signings();
    // The token is a secret: no event of the app holds it.
    const QString token = echoes().stored().tokens.find(u"E1"_s)->token;
    // section(u'.', 1) is everything after the first dot of the token. Were there no dot, it would
    // be empty, and as every string contains the empty one, the check would fail rather than pass
    // unnoticed.
    for (const DiagEvent& event : EventLog::instance().events())
        EXPECT_FALSE(event.line().contains(token.section(u'.', 1))) << event.line().toStdString();
    EXPECT_EQ(count(u"echo"_s, u"attune_token"), 1u);

    // One 401 is answered with a fresh token and the request once more.
    auto refusals = std::make_shared<int>(1);
    relay().server->addHook([refusals](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path != u"/api/echo/E1/posts"_s || *refusals == 0)
            return std::nullopt;
        --*refusals;
        return relay::HookAction::refuse(401);
    });
    // With one refusal the first request gets the 401 and brings the counter to 0, so the repeat
    // passes: no error, and one signing more.
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), std::nullopt);
    EXPECT_EQ(signings(), minted + 1);
    // Two reach the caller.
    *refusals = 2;
    // The second refusal meets the repeated request. The load then gives up instead of minting
    // again, and its error code names the step and the status.
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), u"Could not load (posts_401)."_s);
    EXPECT_EQ(echoes().lastLoadError(), u"posts_401"_s);
    *refusals = 0;

    // Counted anew because the failed load above may have signed too. The next load signs nothing,
    // so the 401s left a usable token behind.
    const size_t before = signings();
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), std::nullopt);
    EXPECT_EQ(signings(), before);
    // Twenty-four hours always lead to the next UTC day, whatever the time the test starts at, so
    // the stored token's day no longer matches.
    m_clock.advance(std::chrono::hours(24));
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), std::nullopt);
    EXPECT_EQ(signings(), before + 1);

    // The allowance matters when a token has to be minted. The clock therefore moves on another
    // day, as today's token would otherwise still serve the load.
    relay().echoes->setDailyAllowance(0);
    m_clock.advance(std::chrono::hours(24));
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), u"Could not load (attune_budget)."_s);
}

TEST_F(PublicEchoTest, attuned_echoes_and_todays_token_survive_a_restart)
{
    joinOpen(relay().mainUrl());
    const PublicEcho echo = addEcho(u"E1"_s, 2);
    EXPECT_EQ(await(echoes().attunePublic(echo)), std::nullopt);
    EXPECT_EQ(signings(), 1u);
    // Work left over from attuning, such as the view reports, gets to finish before the state is
    // replaced.
    settle();
    restart();
    await(state().loadSettings());
    ASSERT_TRUE(echoes().stored().attuned.find(u"E1"_s));
    ASSERT_TRUE(echoes().stored().tokens.find(u"E1"_s));
    EXPECT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), std::nullopt);
    EXPECT_EQ(signings(), 0u); // the relay's log is read from the restart on
    // The day is still today's, which is why the load above could use the stored token without
    // signing.
    EXPECT_EQ(echoes().stored().tokens.find(u"E1"_s)->day, EchoPublicCrypto::utcDay());
}

// An Echo joins the attuned ones after its first load succeeds. Two failures are tried: E404 is
// unknown to the service, and E2 exists but no token is granted for it.
TEST_F(PublicEchoTest, a_first_load_that_fails_leaves_the_echo_unattuned)
{
    joinOpen(relay().mainUrl());
    EXPECT_EQ(await(echoes().attunePublic(*PublicEcho::fromJson(Json { { "id", "E404" }, { "handle", "h" } }))),
        u"This Echo is no longer available."_s);
    addEcho(u"E2"_s, 1);
    relay().echoes->setDailyAllowance(0);
    EXPECT_EQ(await(echoes().attunePublic(*PublicEcho::fromJson(Json { { "id", "E2" }, { "handle", "h" } }))),
        u"Could not load (attune_budget)."_s);
    EXPECT_TRUE(echoes().stored().attuned.empty());
}

TEST_F(PublicEchoTest, without_a_relay_account_no_token_is_minted)
{
    // Open by the stored switch, but never registered at the relay.
    put(u"velkani.echo_consent"_s, PublicEchoFamily::kConsentVersion);
    put(u"velkani.echo_public"_s, u"{\"valve\":\"on\",\"open\":true}"_s);
    await(state().loadSettings());
    // Asserted first, so that the refusal below cannot come from a closed switch.
    ASSERT_TRUE(echoes().publicEchoesAvailable());
    const PublicEcho echo = addEcho(u"E1"_s, 1);
    EXPECT_EQ(await(echoes().attunePublic(echo)), u"Connect to the relay first."_s);
    // The caller gets a sentence for the user, while lastLoadError() keeps the short code of the
    // same failure.
    EXPECT_EQ(echoes().lastLoadError(), u"offline"_s);
    EXPECT_EQ(signings(), 0u);
    EXPECT_TRUE(echoes().stored().attuned.empty());
}

} // namespace
} // namespace velkani::test
