// The public Echo screen's controllers over the real state and the local
// relay's Echo service: the menu for a member and for the Conductor, the
// review entries and a choice of the mode already set, a closed Echo's
// read-only cards and thread, the Echo's counts before and after loading,
// and the clip and poster addresses of a post.

#include "app/screens/echo/echo_avatar.h"
#include "app/screens/echo/echo_thread_sheet.h"
#include "app/screens/echo/public_echo_screen.h"
#include "app/screens/echo/public_echo_view.h"
#include "app/state/app_scope.h"
#include "app/util/json_parse.h"
#include "tests/state/social/public_echo_fixture.h"

namespace velkani::test {
namespace {

// A poster key that isn't the user's. It writes the seeded posts and, given as the Conductor,
// makes the user a plain member.
const QString kReader = u"b3RoZXItcG9zdGVyLWtleS1vZi10aGlydHktdHdvIGI"_s;
constexpr qint64 kDayMs = 86'400'000;

class PublicEchoScreenTest : public PublicEchoTest {
protected:
    void SetUp() override
    {
        PublicEchoTest::SetUp();
        // Keeps the body of each moderation request. Returning nullopt lets the relay answer as
        // usual, so the tests see the real effect as well as what was sent.
        relay().server->addHook([this](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path.endsWith(u"/mod"_s))
                m_mods.push_back(parseJson(r.body));
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        // The controllers read the state, so they go before it is released and before the base
        // fixture takes it down. The hook captures this object and is cleared for the same reason.
        m_screen.reset();
        m_thread.reset();
        AppScope::instance().release(&state());
        relay().server->clearHooks();
        PublicEchoTest::TearDown();
    }

    // Echo E1 described by `extra`, its Conductor the user unless given, attuned.
    void attune(Json extra, std::optional<QString> conductor = std::nullopt, Json posts = Json::array())
    {
        joinOpen(relay().mainUrl());
        // The key pair for E1 has to exist before posterKey() is dereferenced below to name the
        // user as Conductor.
        echoes()._pnPair(u"E1"_s);
        Json description { { "id", "E1" }, { "handle", "waves" }, { "title", "T" },
            { "conductor", conductor.value_or(*echoes().posterKey(u"E1"_s)) } };
        // Fields in `extra` win over the defaults above, so a test can replace any of them.
        description.update(extra);
        relay().echoes->createEcho(description);
        relay().echoes->seedPosts(u"E1"_s, posts);
        // Attuning passes only the id and handle; the rest of the description comes from the
        // service. The Echo and its posts therefore have to be in place before this step.
        ASSERT_EQ(await(echoes().attunePublic(*PublicEcho::fromJson(Json { { "id", "E1" }, { "handle", "waves" } }))),
            std::nullopt);
        AppScope::instance().setState(&state());
    }

    // Made on first use and then kept, so repeated calls within a test talk to the same
    // controller. Call attune() first. Without a QML engine, componentComplete() has to be called
    // by hand after the id is set.
    PublicEchoScreenController& screen()
    {
        if (!m_screen) {
            m_screen = std::make_unique<PublicEchoScreenController>();
            m_screen->setEchoId(u"E1"_s);
            m_screen->componentComplete();
        }
        return *m_screen;
    }
    // Each call replaces the thread made before, and references to the earlier one are no longer
    // valid.
    EchoThreadController& thread(const QString& rootId)
    {
        m_thread = std::make_unique<EchoThreadController>();
        m_thread->setEchoId(u"E1"_s);
        m_thread->setRootId(rootId);
        m_thread->componentComplete();
        return *m_thread;
    }
    QStringList menuLabels() { return column(screen().menu(), u"label"_s); }
    static QStringList column(const QVariantList& rows, const QString& key)
    {
        QStringList out;
        for (const QVariant& row : rows)
            out.append(row.toMap().value(key).toString());
        return out;
    }
    // Looks the Echo up on each call, so a test sees the mode or flags as they are after a
    // request. It needs an attuned E1.
    const PublicEcho& echo() { return *echoes().stored().attuned.find(u"E1"_s); }

    std::vector<Json> m_mods;
    std::unique_ptr<PublicEchoScreenController> m_screen;
    std::unique_ptr<EchoThreadController> m_thread;
};

TEST_F(PublicEchoScreenTest, a_member_sees_only_about_share_refresh_and_fade)
{
    // With another poster as the Conductor the user gets none of the moderating entries, even
    // though the Echo is open.
    attune(Json { { "review", "open" } }, kReader);
    EXPECT_EQ(menuLabels(), (QStringList { u"About this Echo"_s, u"Share :::handle"_s, u"Refresh"_s, u"Fade"_s }));
    EXPECT_TRUE(screen().known());
    EXPECT_FALSE(screen().closed());
}

TEST_F(PublicEchoScreenTest, the_conductor_sees_the_queue_review_and_close_or_reopen_never_both)
{
    attune(Json::object());
    // No mode from the service reads as new voices; nothing waits yet.
    EXPECT_EQ(menuLabels(),
        (QStringList { u"About this Echo"_s, u"Share :::handle"_s, u"Refresh"_s, u"Review queue"_s,
            u"Review: New voices wait"_s, u"Close Echo"_s, u"Fade"_s }));

    // Describes E1 anew at the relay with one waiting post and another mode. The Conductor has to
    // be named again, or the user would lose the role.
    relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "waves" }, { "title", "T" }, { "pending", 1 },
        { "conductor", echo().conductor.toStdString() }, { "review", "all" } });
    // The app hasn't been told of the new description. Once the close is done, the menu shows its
    // count and mode too, along with Reopen in the place of Close.
    ASSERT_EQ(await(echoes().moderatePublic(u"E1"_s, u"close"_s)), std::nullopt);
    EXPECT_EQ(menuLabels(),
        (QStringList { u"About this Echo"_s, u"Share :::handle"_s, u"Refresh"_s, u"Review queue (1)"_s,
            u"Review: Everyone waits"_s, u"Reopen Echo"_s, u"Fade"_s }));
}

TEST_F(PublicEchoScreenTest, choosing_the_mode_already_set_sends_nothing)
{
    attune(Json { { "review", "all" } });
    screen().chooseReviewMode(u"all"_s);
    // Gives a request started by mistake the chance to go out before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_mods.empty());
    screen().chooseReviewMode(u"open"_s);
    VELKANI_WAIT_TRUE(echo().review == u"open"_s);
    // Exactly one request after two choices: the first, equal to the mode already set, added none.
    // The new mode travels as the request's target.
    ASSERT_EQ(m_mods.size(), 1u);
    EXPECT_EQ(m_mods[0]["target"], "open");
    EXPECT_EQ(column(screen().reviewOptions(), u"label"_s),
        (QStringList { u"Open"_s, u"New voices wait"_s, u"Everyone waits"_s }));
}

TEST_F(PublicEchoScreenTest, a_closed_echo_reads_only_on_its_cards_and_in_its_threads)
{
    const Json posts = Json::array({ { { "id", "r1" }, { "pn", kReader }, { "body", "root" }, { "created", 1 } },
        { { "id", "v1" }, { "pn", kReader }, { "body", "reply" }, { "parent", "r1" }, { "created", 2 } } });
    // The user stays the Conductor here, as the test goes on to close the Echo itself.
    attune(Json { { "review", "open" } }, std::nullopt, posts);
    ASSERT_EQ(await(echoes().moderatePublic(u"E1"_s, u"close"_s)), std::nullopt);
    ASSERT_TRUE(screen().closed());
    // There is one card for two posts, since v1 is a reply and shows only inside the thread.
    ASSERT_EQ(screen().cards().size(), 1);
    const QVariantMap card = screen().cards()[0].toMap();
    EXPECT_FALSE(card[u"amplifiable"_s].toBool());
    EXPECT_TRUE(card[u"openable"_s].toBool());
    EchoThreadController& sheet = thread(u"r1"_s);
    EXPECT_TRUE(sheet.readOnly());
    EXPECT_EQ(sheet.header(), u":::waves · 1 Reverb"_s);
    for (const QVariant& row : sheet.rows()) {
        EXPECT_FALSE(row.toMap()[u"amplifiable"_s].toBool());
        EXPECT_FALSE(row.toMap()[u"canReverb"_s].toBool());
    }
    // Amplify and Reverb are refused before anything is sent.
    const size_t before = requests("POST", u"/api/echo/E1/posts"_s);
    sheet.send(u"still here?"_s);
    screen().amplify(u"r1"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests("POST", u"/api/echo/E1/posts"_s), before);
    // The post was seeded without an Amplify count, so 0 also shows that nothing was added locally
    // ahead of an answer.
    EXPECT_EQ(echoes().posts(u"E1"_s)->front().amp, 0);
    // Without a picture a closed Echo shows the globe in the muted colour.
    EchoAvatarFacts picture;
    picture.setEchoId(u"E1"_s);
    EXPECT_EQ(picture.kind(), u"icon"_s);
    EXPECT_EQ(picture.icon(), u"public"_s);
    EXPECT_TRUE(picture.muted());
}

TEST_F(PublicEchoScreenTest, an_echo_with_a_picture_shows_it_from_the_echo_service_by_its_version)
{
    attune(Json { { "avatar", "v7" } });
    ASSERT_EQ(echo().avatar, u"v7"_s);
    EchoAvatarFacts picture;
    picture.setEchoId(u"E1"_s);
    EXPECT_EQ(picture.kind(), u"picture"_s);
    // If no address could be built, the fallback "none" makes the comparison fail with a readable
    // text in place of dereferencing an empty value.
    EXPECT_EQ(picture.pictureUrl(), echoes().publicAvatarUrl(echo()).value_or(u"none"_s));
    EXPECT_TRUE(picture.pictureUrl().contains(u"v7"_s)) << picture.pictureUrl().toStdString();
    EXPECT_FALSE(picture.muted());
}

TEST_F(PublicEchoScreenTest, counts_leave_out_removed_posts_and_count_the_last_day)
{
    const qint64 now = Clock::instance().nowMs();
    // r1 is the only post older than a day, and the removed one has the highest count, 9, so
    // counting it by mistake would show at once.
    const Json posts = Json::array({
        { { "id", "r1" }, { "pn", kReader }, { "body", "a" }, { "amp", 3 }, { "created", now - 2 * kDayMs } },
        { { "id", "r2" }, { "pn", kReader }, { "body", "b" }, { "amp", 4 }, { "created", now - 1000 } },
        { { "id", "v1" }, { "pn", kReader }, { "body", "c" }, { "amp", 1 }, { "parent", "r1" },
            { "created", now - 2000 } },
        { { "id", "gone" }, { "pn", kReader }, { "body", "d" }, { "amp", 9 }, { "removed", true },
            { "created", now - 3000 } },
    });
    // The steps of attune() are written out here because the counts are also wanted between
    // describing the Echo and attuning to it.
    joinOpen(relay().mainUrl());
    relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "waves" }, { "posts", 7 } });
    relay().echoes->seedPosts(u"E1"_s, posts);
    // Before loading: the service's count of Resonances and zeros.
    const PublicEcho described = *PublicEcho::fromJson(Json { { "id", "E1" }, { "handle", "waves" }, { "posts", 7 } });
    EXPECT_EQ(publicEchoStats(echoes(), described), (PublicEchoStats { 0, 7, 0, 0 }));
    ASSERT_EQ(await(echoes().attunePublic(described)), std::nullopt);
    ASSERT_NE(echoes().posts(u"E1"_s), nullptr);
    // From the loaded posts: 3 + 4 + 1 = 8 Amplify, the roots r1 and r2, the reply v1, and r2 and
    // v1 within the last day. The service's 7 is no longer used.
    EXPECT_EQ(publicEchoStats(echoes(), echo()), (PublicEchoStats { 8, 2, 1, 2 }));
    // Removed posts are still cards.
    AppScope::instance().setState(&state());
    // The three cards are r1, r2 and the removed post; v1 is missing because it is a reply.
    EXPECT_EQ(column(screen().cards(), u"id"_s).size(), 3);
}

TEST_F(PublicEchoScreenTest, a_clip_poster_is_the_clip_address_with_p)
{
    const Json posts = Json::array({ { { "id", "r1" }, { "pn", kReader }, { "body", "look" },
        { "media", Json::array({ "img1", "vid2", "vid3" }) }, { "created", 1 } } });
    attune(Json { { "review", "open" } }, kReader, posts);
    const std::vector<ThreadNode> nodes = publicThreadNodes(echoes(), u"E1"_s);
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_TRUE(nodes[0].clip);
    // The first video in the list, vid2, becomes the clip. vid3 is neither a second clip nor a
    // picture, as the list of pictures below holds img1 alone.
    EXPECT_EQ(nodes[0].clip->url, *echoes().publicMediaUrl(u"E1"_s, u"vid2"_s));
    EXPECT_EQ(nodes[0].clip->poster, nodes[0].clip->url + u'p');
    EXPECT_EQ(nodes[0].pictures, QStringList { *echoes().publicMediaUrl(u"E1"_s, u"img1"_s) });
    // An Echo that was never attuned gives an empty list, so callers need no check of their own.
    EXPECT_TRUE(publicThreadNodes(echoes(), u"E9"_s).empty());
}

} // namespace
} // namespace velkani::test
