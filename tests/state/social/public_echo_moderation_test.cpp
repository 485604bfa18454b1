// Running a public Echo through the real state and the local relay's Echo
// service: signed moderation with and without a target, the review queue
// and its approvals, topics cleaned before they are sent, the Echo's picture
// at its size limit and for the Conductor only, and the user's own mark.

#include "app/social/echo/echo_api.h"
#include "app/util/json_parse.h"
#include "tests/state/social/public_echo_fixture.h"

namespace velkani::test {
namespace {

// Another poster's key: 32 bytes as base64url.
const QString kReader = u"b3RoZXItcG9zdGVyLWtleS1vZi10aGlydHktdHdvIGI"_s;

// A JPEG of `size` bytes, as far as the service looks.
QByteArray jpeg(qsizetype size)
{
    // jpeg(100) is the four signature bytes and 96 filler bytes, so the length is exactly what the
    // caller asks for and a test can go one byte over a limit. The size must be at least 4.
    return padded(QByteArray("\xff\xd8\xff\xe0", 4), size);
}

// The arguments of attune() settle the user's role in E1: Conductor by default, moderator or plain
// reader when another key is the Conductor. The tests then compare the answer, the stored Echo and
// what reached the relay.
class PublicEchoModerationTest : public PublicEchoTest {
protected:
    void SetUp() override
    {
        PublicEchoTest::SetUp();
        // The hook sees each moderation body as it was sent, before the service has judged it, so
        // refused operations are recorded too.
        relay().server->addHook([this](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path.endsWith(u"/mod"_s))
                m_mods.push_back(parseJson(r.body));
            // No action leaves the request to the service, whose real answer the tests depend on.
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        // The hook holds this object and writes to m_mods, so it has to go before the test object
        // does.
        relay().server->clearHooks();
        PublicEchoTest::TearDown();
    }

    // Echo E1 whose Conductor is the user (or `conductor`), attuned.
    void attune(std::optional<QString> conductor = std::nullopt, QStringList mods = {}, Json posts = Json::array())
    {
        joinOpen(relay().mainUrl());
        // The next line dereferences posterKey(), so E1's key pair must exist by then; the call is
        // made for that effect and its result is dropped.
        echoes()._pnPair(u"E1"_s);
        const QString own = *echoes().posterKey(u"E1"_s);
        // A test cannot know the user's key before joining, so an empty entry stands for it:
        // attune(kReader, { QString() }) makes the user a moderator under another Conductor.
        for (QString& mod : mods)
            if (mod.isEmpty())
                mod = own;
        relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "waves" }, { "review", "all" },
            { "conductor", conductor.value_or(own) }, { "mods", std::vector<QString>(mods.begin(), mods.end()) } });
        relay().echoes->seedPosts(u"E1"_s, posts);
        // The record handed in has only an id and a handle, so the Conductor, moderators and
        // review mode read later through echo() must have come from the service.
        ASSERT_EQ(await(echoes().attunePublic(*PublicEcho::fromJson(Json { { "id", "E1" }, { "handle", "waves" } }))),
            std::nullopt);
    }
    // Looked up anew on each call, so an expectation after an operation sees the reloaded Echo. E1
    // must be attuned, as the result of find() is not checked.
    const PublicEcho& echo() { return *echoes().stored().attuned.find(u"E1"_s); }
    size_t sent(const char* method, const char* tail) const
    {
        return requests(method, u"/api/echo/E1/"_s + QLatin1String(tail));
    }

    // Bodies in order of arrival: back() is the latest operation, and an unchanged size means that
    // none was sent.
    std::vector<Json> m_mods;
};

TEST_F(PublicEchoModerationTest, operations_are_signed_and_the_echo_is_read_again)
{
    attune();
    ASSERT_EQ(await(echoes().moderatePublic(u"E1"_s, u"close"_s)), std::nullopt);
    ASSERT_EQ(m_mods.size(), 1u);
    // An operation without a target leaves the key out altogether instead of sending it empty.
    EXPECT_FALSE(m_mods[0].contains("target")) << m_mods[0].dump();
    EXPECT_EQ(m_mods[0]["by"], echoes().posterKey(u"E1"_s)->toStdString());
    EXPECT_EQ(logged(u"echo"_s, u"mod_close").size(), 1u);
    EXPECT_TRUE(echo().closed) << "the reload brings the service's answer";
    EXPECT_EQ(await(echoes().postPublic(u"E1"_s, u"hello"_s)), u"This Echo is closed."_s);
    ASSERT_EQ(await(echoes().moderatePublic(u"E1"_s, u"reopen"_s)), std::nullopt);

    ASSERT_EQ(await(echoes().setReviewMode(u"E1"_s, u"open"_s)), std::nullopt);
    EXPECT_EQ(echo().review, u"open"_s);
    // The review mode travels as an ordinary moderation whose target is the mode's name.
    EXPECT_EQ(m_mods.back()["target"], "open");

    // Topics are cleaned first: nothing known, nothing sent.
    const size_t before = m_mods.size();
    // An unknown topic and a blank one both drop out, which leaves an empty list; that is refused
    // before a request is made.
    EXPECT_EQ(await(echoes().setPublicTopics(u"E1"_s, { u"cats"_s, u" "_s })), u"Pick at least one topic."_s);
    EXPECT_EQ(m_mods.size(), before);
    ASSERT_EQ(
        await(echoes().setPublicTopics(u"E1"_s, { u" Tech "_s, u"MONEY"_s, u"food"_s, u"travel"_s, u"sports"_s })),
        std::nullopt);
    // Topics are trimmed and put in lower case, so " Tech " becomes tech, and three of the five
    // come through, joined by commas in the order given.
    EXPECT_EQ(m_mods.back()["target"], "tech,money,food");
    EXPECT_EQ(echo().topics, (QStringList { u"tech"_s, u"money"_s, u"food"_s }));

    // A signature over another operation is not the Conductor's word.
    Json forged = m_mods.back();
    // The signature still belongs to the topics operation. Sending the body through EchoApi
    // directly passes by the state's own signing, so the refusal can only come from the service's
    // check.
    forged["op"] = "appoint";
    forged["target"] = kReader.toStdString();
    EXPECT_THROW(await(EchoApi(relay().mainUrl()).moderate(u"E1"_s, forged)), EchoApiError);
    EXPECT_TRUE(echo().mods.isEmpty());
}

TEST_F(PublicEchoModerationTest, a_moderator_runs_the_queue_but_not_the_echo)
{
    const Json posts = Json::array({ { { "id", "q1" }, { "pn", kReader }, { "body", "wait" }, { "status", "pending" } },
        { { "id", "q2" }, { "pn", kReader }, { "body", "also" }, { "status", "pending" } },
        { { "id", "q3" }, { "pn", kReader }, { "body", "third" }, { "status", "pending" } } });
    // The user is a moderator here while kReader is the Conductor, which separates what the two
    // roles may do.
    attune(kReader, { QString() }, posts);
    EXPECT_FALSE(echoes().isConductorOf(echo()));
    ASSERT_TRUE(echoes().isModOf(echo()));
    // Null means that the queue was not loaded yet, which differs from a loaded queue with nothing
    // in it.
    EXPECT_EQ(echoes().reviewQueue(u"E1"_s), nullptr);
    ASSERT_EQ(await(echoes().loadPendingPublic(u"E1"_s)), std::nullopt);
    ASSERT_EQ(echoes().reviewQueue(u"E1"_s)->size(), 3u);

    ASSERT_EQ(await(echoes().reviewPublic(u"E1"_s, u"q1"_s, true)), std::nullopt);
    ASSERT_EQ(await(echoes().reviewPublic(u"E1"_s, u"q2"_s, false)), std::nullopt);
    // Each accepted decision takes its post out of the local queue, approved or not: three posts
    // less q1 and q2 leave q3.
    ASSERT_EQ(echoes().reviewQueue(u"E1"_s)->size(), 1u);
    EXPECT_EQ(echoes().reviewQueue(u"E1"_s)->front().id, u"q3"_s);
    QStringList live;
    for (const EchoPost& post : *echoes().posts(u"E1"_s))
        live.append(post.id);
    EXPECT_EQ(live, QStringList { u"q1"_s }) << "approved goes live, rejected nowhere";

    // Reviewed elsewhere meanwhile: the refusal keeps the post queued.
    relay().echoes->setPostStatus(u"E1"_s, u"q3"_s, u"live"_s);
    EXPECT_EQ(await(echoes().reviewPublic(u"E1"_s, u"q3"_s, true)), u"Could not apply (not_pending)."_s);
    EXPECT_EQ(echoes().reviewQueue(u"E1"_s)->size(), 1u);

    // The Conductor's operations are refused by the service; the picture is
    // refused before anything is sent.
    EXPECT_EQ(await(echoes().moderatePublic(u"E1"_s, u"close"_s)), u"Only the Conductor or a moderator can do that."_s);
    EXPECT_FALSE(echo().closed);
    // The picture is small and of an accepted kind, so the user's role is the only ground left for
    // refusing it.
    EXPECT_EQ(await(echoes().setPublicAvatar(u"E1"_s, jpeg(100))), u"Only the Conductor can set the picture."_s);
    EXPECT_EQ(sent("POST", "avatar"), 0u);
}

TEST_F(PublicEchoModerationTest, the_queue_is_for_the_conductor_and_moderators_only)
{
    // With another Conductor and no moderators, the user is a plain reader.
    attune(kReader);
    EXPECT_EQ(await(echoes().loadPendingPublic(u"E1"_s)), u"Only the Conductor or a moderator can see the queue."_s);
    // E9 was never attuned, so there is no stored Echo to judge a role by, and the answer differs
    // from the one for E1.
    EXPECT_EQ(await(echoes().loadPendingPublic(u"E9"_s)), u"Connect to the relay first."_s);
    EXPECT_EQ(sent("GET", "pending"), 0u);
    // A reader's moderation is the service's to refuse.
    EXPECT_EQ(await(echoes().moderatePublic(u"E1"_s, u"mute"_s, kReader)),
        u"Only the Conductor or a moderator can do that."_s);
}

TEST_F(PublicEchoModerationTest, the_echo_picture_is_sent_up_to_its_limit)
{
    attune();
    // One byte over the limit is refused without a request, while exactly the limit passes below:
    // the bound is inclusive.
    EXPECT_EQ(await(echoes().setPublicAvatar(u"E1"_s, jpeg(PublicEchoFamily::kMaxEchoPictureBytes + 1))),
        u"That picture is too large after resizing — try another."_s);
    EXPECT_EQ(sent("POST", "avatar"), 0u);
    ASSERT_EQ(await(echoes().setPublicAvatar(u"E1"_s, jpeg(PublicEchoFamily::kMaxEchoPictureBytes))), std::nullopt);
    EXPECT_EQ(sent("POST", "avatar"), 1u);
    EXPECT_EQ(logged(u"echo"_s, u"avatar_set").size(), 1u);
    const std::optional<QString> address = echoes().publicAvatarUrl(echo());
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, relay().mainUrl() + u"/api/echo/E1/avatar?v=1"_s);
    // Far below the size limit, so it is the kind of file that is refused.
    EXPECT_EQ(await(echoes().setPublicAvatar(u"E1"_s, QByteArray("GIF89a not ours"))),
        u"That file is not a picture we can use."_s);
}

TEST_F(PublicEchoModerationTest, the_own_mark_is_set_and_cleared)
{
    // The user holds no role in this Echo, since a mark of one's own needs none.
    attune(kReader);
    ASSERT_EQ(await(echoes().setMyEchoAvatar(u"E1"_s, u"wave:3"_s)), std::nullopt);
    ASSERT_TRUE(echoes().standing(u"E1"_s));
    EXPECT_EQ(echoes().standing(u"E1"_s)->avatar, u"wave:3"_s);
    // The log tells whether a mark was set, not which one.
    EXPECT_EQ(logged(u"echo"_s, u"pn_avatar").back(), R"({"set":true})");
    // standing() reads the local copy; loading it again shows that the service kept the mark as
    // well.
    EXPECT_EQ(await(echoes().loadMyStanding(u"E1"_s))->avatar, u"wave:3"_s);
    // A refused mark must leave the former one in place, which the next line checks.
    EXPECT_EQ(await(echoes().setMyEchoAvatar(u"E1"_s, u"not a mark"_s)), u"That mark is not in the pack."_s);
    EXPECT_EQ(echoes().standing(u"E1"_s)->avatar, u"wave:3"_s);

    // The empty code is signed like any other: the service takes it.
    ASSERT_EQ(await(echoes().setMyEchoAvatar(u"E1"_s, QString())), std::nullopt);
    // A cleared mark reads back as no value, not as an empty string.
    EXPECT_EQ(echoes().standing(u"E1"_s)->avatar, std::nullopt);
    EXPECT_EQ(logged(u"echo"_s, u"pn_avatar").back(), R"({"set":false})");
    EXPECT_EQ(await(echoes().loadMyStanding(u"E1"_s))->avatar, std::nullopt);
}

} // namespace
} // namespace velkani::test
