// Refreshing public Echoes through the real state, the local relay's Echo
// service and the real notification service over a recording backend: the
// once-a-minute guard, the relay's switch, activity notifications and where
// they are held back, review outcomes of the user's pending posts, and the
// unseen count.

#include "app/desktop/push_service.h"
#include "app/social/echo/echo_api.h"
#include "app/state/contacts/app_activity.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/state/account_fixture.h"
#include "tests/state/social/public_echo_fixture.h"

#include <chrono>

namespace velkani::test {
namespace {

using namespace std::chrono_literals;

// Another poster's key: 32 bytes as base64url.
const QString kOther = u"b3RoZXItcG9zdGVyLWtleS1vZi10aGlydHktdHdvIGI"_s;

// Time is moved by hand through m_clock, and notifications end up in m_shown instead of on the
// desktop, so a test can say exactly what a given refresh raised.
class PublicEchoRefreshTest : public PublicEchoTest {
protected:
    void SetUp() override
    {
        PublicEchoTest::SetUp();
        PushService::useBackend(m_shown);
    }
    void TearDown() override
    {
        // The override and the backend are set on shared objects that outlive the test, so both
        // must be reset or the next test would inherit them.
        AppActivity::instance().setOverride(std::nullopt);
        PushService::useBackend(nullptr);
        PublicEchoTest::TearDown();
    }

    void attuneTo(const QString& id, const char* review)
    {
        relay().echoes->createEcho(Json { { "id", id }, { "handle", "waves" }, { "review", review } });
        ASSERT_EQ(await(echoes().attunePublic(*PublicEcho::fromJson(Json { { "id", id }, { "handle", "waves" } }))),
            std::nullopt);
    }
    QString post(const QString& echoId, const QString& body)
    {
        // An expectation rather than an assertion, since this function returns a value. In an Echo
        // under review the answer is success as well, and the post is pending.
        EXPECT_EQ(await(echoes().postPublic(echoId, body)), std::nullopt);
        return echoes().posts(echoId)->back().id;
    }
    // Amplifies from other readers, each with a vote of its own.
    void amplifyFromOthers(const QString& postId, int votes)
    {
        // The votes go straight to the service, so the user's own state learns of them only at the
        // next refresh.
        const QString token = await(echoes()._attuneToken(u"E1"_s));
        for (int i = 0; i < votes; ++i)
            await(EchoApi(relay().mainUrl())
                      .amplify(u"E1"_s, postId, token, u"vote"_s + QString::number(m_votes++), false));
    }
    size_t fetches(const QString& echoId) const { return requests("GET", u"/api/echo/"_s + echoId + u"/posts"_s); }
    void refresh()
    {
        // 61 seconds carry the clock past the one-minute guard, so each call of this helper really
        // fetches.
        m_clock.advance(61s);
        await(echoes().refreshAttunedPublic());
    }

    std::shared_ptr<RecordingNotifications> m_shown = std::make_shared<RecordingNotifications>();
    int m_votes = 0;
};

TEST_F(PublicEchoRefreshTest, refreshes_at_most_once_a_minute_and_not_while_switched_off)
{
    put(u"velkani.echo_consent"_s, PublicEchoFamily::kConsentVersion);
    // Attuned in an earlier run; the relay has switched Echoes off.
    put(u"velkani.echo_public"_s,
        u"{\"attuned\":[{\"id\":\"E1\",\"handle\":\"waves\"}],\"valve\":\"on\",\"open\":false}"_s);
    // The stored Echo must be loaded before connecting, so that E1 is already attuned when the
    // first refresh is tried.
    await(state().loadSettings());
    connectLive();
    relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "waves" } });
    await(echoes().refreshAttunedPublic());
    // E1 is attuned and exists on the service, so the switch is the only thing that holds the
    // fetch back.
    EXPECT_EQ(fetches(u"E1"_s), 0u);

    // Hands over the relay's announcement directly, so Echoes open up in the middle of the test
    // without a new connection.
    echoes()._adoptEchoValve(u"on"_s, true, relay().mainUrl());
    ASSERT_TRUE(echoes().publicEchoesAvailable());
    attuneTo(u"E1"_s, "open");
    // Attuning fetches posts too, so the refreshes are counted from here.
    const size_t loaded = fetches(u"E1"_s);
    // No guard time was set while switched off: this one refreshes.
    await(echoes().refreshAttunedPublic());
    EXPECT_EQ(fetches(u"E1"_s), loaded + 1);
    m_clock.advance(30s);
    await(echoes().refreshAttunedPublic());
    EXPECT_EQ(fetches(u"E1"_s), loaded + 1);
    // 30 and 31 seconds make 61 since the last refresh that fetched. The refused try at 30 seconds
    // must not restart the minute, or this one would be refused as well.
    m_clock.advance(31s);
    await(echoes().refreshAttunedPublic());
    EXPECT_EQ(fetches(u"E1"_s), loaded + 2);
}

TEST_F(PublicEchoRefreshTest, activity_on_own_posts_raises_one_notification)
{
    joinOpen(relay().mainUrl());
    attuneTo(u"E1"_s, "open");
    const QString resonance = post(u"E1"_s, u"first"_s);
    const QString other = post(u"E1"_s, u"second"_s);
    amplifyFromOthers(other, 3);
    // Takes in the first three votes as the known state. Whatever this refresh raised is cleared,
    // so only later changes are counted.
    refresh();
    m_shown->shown.clear();

    relay().echoes->seedPosts(u"E1"_s,
        Json::array({ { { "id", "rv1" }, { "pn", kOther }, { "body", "hi" }, { "parent", resonance },
                          { "created", 1'790'000'000'000 } },
            { { "id", "rv2" }, { "pn", kOther }, { "body", "gone" }, { "parent", resonance }, { "removed", true } } }));
    amplifyFromOthers(other, 2);
    refresh();
    ASSERT_EQ(m_shown->shown.size(), 1u);
    const NotifyRequest& shown = m_shown->shown.front();
    // The tag is derived from the poster's key, so a throwaway post with the same key gives the
    // four characters expected in the text.
    const QString tag = EchoPost::fromJson(Json { { "id", "x" }, { "pn", kOther }, { "body", "" } })->tag().left(4);
    // Two pieces of news: the Reverb rv1, which leads the text, and the amplified post. Its two
    // new votes count as one, and the removed rv2 does not count.
    EXPECT_EQ(shown.body, tag + u" reverbed your Resonance  ·  2 new"_s);
    EXPECT_EQ(shown.title, u":::waves"_s);
    EXPECT_EQ(shown.payload, u"echo:E1"_s);
    EXPECT_EQ(shown.id, PublicEchoFamily::kActivityIdBase);
    EXPECT_EQ(logged(u"notif"_s, u"echo_activity").back(), R"({"n":2})");

    // The Echo open in front hears of nothing; in the background it does.
    echoes().setEchoOnScreen(u"E1"_s);
    // Both conditions are needed to hold a notification back: E1 is on screen and the app is
    // active.
    AppActivity::instance().setOverride(Qt::ApplicationActive);
    amplifyFromOthers(other, 1);
    refresh();
    EXPECT_EQ(m_shown->shown.size(), 1u);
    AppActivity::instance().setOverride(Qt::ApplicationHidden);
    amplifyFromOthers(other, 1);
    refresh();
    ASSERT_EQ(m_shown->shown.size(), 2u);
    // The total is 3 + 2 + 1 + 1 = 7. The vote that came while E1 was in front is in the total but
    // was not announced later. A single piece of news has no "new" count after it.
    EXPECT_EQ(m_shown->shown.back().body, u"Your Resonance was amplified · 7"_s);
    EXPECT_EQ(m_shown->shown.back().id, PublicEchoFamily::kActivityIdBase);

    // Own and removed posts are not news.
    echoes().setEchoOnScreen(std::nullopt);
    // One unseen post, rv1: the user's two posts and the removed rv2 are left out. Having had the
    // Echo on screen did not mark it seen.
    EXPECT_EQ(echoes().publicNewCount(u"E1"_s), 1);
    echoes().markPublicSeen(u"E1"_s);
    EXPECT_EQ(echoes().publicNewCount(u"E1"_s), 0);
}

TEST_F(PublicEchoRefreshTest, the_first_refresh_after_a_start_raises_nothing_and_eight_lines_count_in_the_text)
{
    put(u"velkani.echo_consent"_s, PublicEchoFamily::kConsentVersion);
    // Attuned in an earlier run, with a Reverb to the user's post since.
    put(u"velkani.echo_public"_s,
        u"{\"attuned\":[{\"id\":\"E1\",\"handle\":\"waves\"}],\"valve\":\"on\",\"open\":true}"_s);
    // Announced before connecting, so Echoes are open from the start. Nothing is attuned here: E1
    // comes from the stored settings, and the refresh below is its first load.
    relay().control->announceEchoes(
        Json { { "public", "on" }, { "open", true }, { "origin", relay().mainUrl().toStdString() } });
    await(state().loadSettings());
    connectLive();
    // Makes the key pair first, because the next line dereferences the user's key to seed a post
    // of their own.
    echoes()._pnPair(u"E1"_s);
    const QString own = *echoes().posterKey(u"E1"_s);
    relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "waves" } });
    // Seeding adds to what is there, so `from` must go on where the last call ended: 0, then 1 to
    // 8, then 9.
    const auto reverbs = [&](int from, int count) {
        Json list = Json::array();
        for (int i = from; i < from + count; ++i)
            list.push_back(
                Json { { "id", "rv" + std::to_string(i) }, { "pn", kOther }, { "body", "hi" }, { "parent", "mine" } });
        relay().echoes->seedPosts(u"E1"_s, list);
    };
    relay().echoes->seedPosts(u"E1"_s, Json::array({ { { "id", "mine" }, { "pn", own }, { "body", "first" } } }));
    reverbs(0, 1);
    await(echoes().refreshAttunedPublic());
    ASSERT_EQ(echoes().posts(u"E1"_s)->size(), 2u);
    // The Reverb is loaded but not announced, as there was no earlier state to compare with; this
    // load becomes that state.
    EXPECT_TRUE(m_shown->shown.empty());

    reverbs(1, 8);
    refresh();
    ASSERT_EQ(m_shown->shown.size(), 1u);
    // Only the end is compared, since the text begins with the poster's tag. Eight Reverbs make
    // one notification, not eight.
    EXPECT_TRUE(m_shown->shown.front().body.endsWith(u" reverbed your Resonance  ·  8 new"_s))
        << m_shown->shown.front().body.toStdString();
    EXPECT_EQ(logged(u"notif"_s, u"echo_activity").back(), R"({"n":8})");

    // With notifications off, nothing is shown.
    m_shown->shown.clear();
    // The minute has passed and a new Reverb is there, so the policy alone keeps the list empty.
    await(state().prefs().setNotifyPolicy(u"off"_s));
    reverbs(9, 1);
    refresh();
    EXPECT_TRUE(m_shown->shown.empty());
}

TEST_F(PublicEchoRefreshTest, pending_posts_learn_their_outcome)
{
    joinOpen(relay().mainUrl());
    attuneTo(u"E1"_s, "all");
    // Review is on for everything, so all three posts begin as pending; one stays so, one is
    // approved and one refused.
    const QString waiting = post(u"E1"_s, u"wait"_s);
    const QString approved = post(u"E1"_s, u"yes"_s);
    const QString refused = post(u"E1"_s, u"no"_s);
    relay().echoes->setPostStatus(u"E1"_s, approved, u"live"_s);
    relay().echoes->setPostStatus(u"E1"_s, refused, u"removed"_s);
    refresh();
    // Removed posts may still be in the list, so they are skipped and the rest compared in order.
    const auto ids = [&] {
        QStringList out;
        for (const EchoPost& p : *echoes().posts(u"E1"_s))
            if (!p.removed)
                out.append(p.id);
        return out;
    };
    // The service lists no pending post; the user still sees theirs.
    EXPECT_EQ(ids(), (QStringList { approved, waiting }));
    ASSERT_TRUE(echoes().stored().pending.find(u"E1"_s));
    // Approval and refusal both settle a post and take it off the pending list, so of three only
    // `waiting` is left.
    EXPECT_EQ(echoes().stored().pending.find(u"E1"_s)->size(), 1u);
    EXPECT_EQ(logged(u"echo"_s, u"pending_approved").size(), 1u);
    EXPECT_EQ(logged(u"echo"_s, u"pending_rejected").size(), 1u);
    // Only the refusal is shown to the user; the approval is just logged.
    ASSERT_EQ(m_shown->shown.size(), 1u);
    EXPECT_EQ(m_shown->shown.front().body, u"Your Resonance was not approved by the Conductor"_s);
    // The id lies in a range of kRefusedIds values whose upper end is excluded. The test holds to
    // the range, not to one value.
    EXPECT_GE(m_shown->shown.front().id, PublicEchoFamily::kRefusedIdBase);
    EXPECT_LT(m_shown->shown.front().id, PublicEchoFamily::kRefusedIdBase + PublicEchoFamily::kRefusedIds);
    EXPECT_EQ(m_shown->shown.front().payload, u"echo:E1"_s);

    // Gone from the service (404): dropped without a word.
    relay().echoes->removeEcho(u"E1"_s);
    // The Echo is back under the same id but without posts, so the Echo itself answers and only
    // the pending post is missing.
    relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "waves" } });
    refresh();
    // With its last pending post gone, the Echo's whole entry goes, and no empty list is left
    // behind.
    EXPECT_FALSE(echoes().stored().pending.find(u"E1"_s));
    EXPECT_EQ(m_shown->shown.size(), 1u);
    EXPECT_EQ(logged(u"echo"_s, u"pending_rejected").size(), 1u);
}

} // namespace
} // namespace velkani::test
