// Posting in public Echoes through the real state and the local relay's Echo
// service: the limits refuse before anything is sent, the two signed forms
// the service checks, pending posts and Reverb counts, picture uploads at
// the size limit, the Amplify toggle and its undo, and a post altered in
// flight.

#include "app/net/relay/pow_solver.h"
#include "app/net/relay/velkani_http.h"
#include "app/social/echo/echo_api.h"
#include "tests/state/social/public_echo_fixture.h"

namespace velkani::test {
namespace {

// A PNG of `size` bytes, as far as the service looks.
QByteArray picture(qsizetype size)
{
    // picture(100) is the 8-byte PNG signature and 92 filler bytes; the size must be at least 8.
    return padded(QByteArray("\x89PNG\r\n\x1a\n", 8), size);
}

// Each test calls joinOpen() first and attuneTo() after it, because attuning needs a connected
// relay with Echoes open.
class PublicEchoPostingTest : public PublicEchoTest {
protected:
    // Echo `id` in `review` mode with top-level posts `posts`, attuned.
    void attuneTo(const QString& id, const char* review, Json posts = Json::array())
    {
        relay().echoes->createEcho(Json { { "id", id }, { "handle", "h" }, { "title", "T" }, { "review", review } });
        // Seeded before attuning, so the first load already brings these posts and a test can use
        // them without a refresh.
        relay().echoes->seedPosts(id, posts);
        ASSERT_EQ(await(echoes().attunePublic(*PublicEcho::fromJson(Json { { "id", id }, { "handle", "h" } }))),
            std::nullopt);
    }

    // Reading an Echo uses the same path with GET, so only the POST requests are counted here.
    size_t postsSent(const QString& id) const { return requests("POST", u"/api/echo/"_s + id + u"/posts"_s); }
    size_t uploadsSent(const QString& id) const { return requests("POST", u"/api/echo/"_s + id + u"/media"_s); }

    QStringList uploaded(int pictures)
    {
        QStringList ids;
        for (int i = 0; i < pictures; ++i) {
            // The sizes run 100, 101, 102 and so on, so no two uploads have the same bytes. The
            // checks in here are EXPECT because ASSERT needs a function that returns void.
            const EchoUpload answer = await(echoes().uploadPublicMedia(u"E1"_s, picture(100 + i)));
            EXPECT_EQ(answer.err, std::nullopt);
            // A failed upload still adds an entry, an empty id, so the expectation above reports
            // it and no empty optional is read.
            ids.push_back(answer.id.value_or(QString()));
        }
        return ids;
    }

    // A post just made stands at the end of the list. This is a reference into the stored list, so
    // a test that posts again must copy it first; the list must not be empty.
    const EchoPost& last(const QString& id) { return echoes().posts(id)->back(); }
};

TEST_F(PublicEchoPostingTest, the_limits_refuse_before_anything_is_sent)
{
    joinOpen(relay().mainUrl());
    attuneTo(u"E1"_s, "open");
    // One character but two UTF-16 units, which tells apart a limit counted in characters from one
    // counted in units.
    const QString emoji = u"\U0001F600"_s;
    // A real id from the service, so the case with a blank body and one picture can succeed.
    const QString picked = uploaded(1).front();
    // `answer` is the expected refusal, with no value for success. `sent` tells whether a request
    // went out, which is separate: the service itself may be the one to refuse.
    struct Case {
        const char* name;
        QString body;
        QStringList media;
        QString title;
        std::optional<QString> answer;
        bool sent;
    };
    // Titles count characters: 120 emoji are 240 units and still pass. Bodies count units: 19,998
    // letters and one emoji make 20,000 and pass. The body of 20,001 letters has 20,003 units with
    // its spaces, and what remains after trimming is still one too many. The last two cases get
    // the same words, but "../x" is stopped before sending and "img000" by the service.
    const Case cases[] = {
        { "blank body, no pictures", u"   \n "_s, {}, {}, std::nullopt, false },
        { "blank body, one picture", u"  "_s, { picked }, {}, std::nullopt, true },
        { "title of 120 emoji", u"b"_s, {}, emoji.repeated(120), std::nullopt, true },
        { "title of 121 emoji", u"b"_s, {}, emoji.repeated(121), u"The title is too long — 120 characters at most."_s,
            false },
        { "body of 20,000 units", u"a"_s.repeated(19'998) + emoji, {}, {}, std::nullopt, true },
        { "body of 20,001 units", u" "_s + u"a"_s.repeated(20'001) + u" "_s, {}, {},
            u"Too long — 20,000 characters at most."_s, false },
        { "a media id that could change an address", u"b"_s, { u"../x"_s }, {},
            u"One of the pictures did not upload cleanly — remove it and try again."_s, false },
        { "a media id the service never gave", u"b"_s, { u"img000"_s }, {},
            u"One of the pictures did not upload cleanly — remove it and try again."_s, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases have posted to the same Echo, so each case is measured against its own
        // starting count.
        const size_t before = postsSent(u"E1"_s);
        EXPECT_EQ(await(echoes().postPublic(u"E1"_s, c.body, c.media, std::nullopt, c.title)), c.answer);
        EXPECT_EQ(postsSent(u"E1"_s), before + (c.sent ? 1 : 0));
    }
    // The blank body went with its picture and an empty body.
    const auto& posts = *echoes().posts(u"E1"_s);
    // Later cases posted after this one, so the whole list is searched and not just its end.
    EXPECT_TRUE(std::any_of(posts.begin(), posts.end(),
        [&](const EchoPost& p) { return p.body.isEmpty() && p.media == QStringList { picked }; }));
}

TEST_F(PublicEchoPostingTest, a_resonance_keeps_ten_pictures_and_a_reverb_none)
{
    joinOpen(relay().mainUrl());
    attuneTo(u"E1"_s, "open");
    // Two more than a Resonance may carry.
    const QStringList ids = uploaded(12);
    // The service checks the signature over exactly what arrives.
    EXPECT_EQ(await(echoes().postPublic(u"E1"_s, u" hello "_s, ids, std::nullopt, u" Title "_s)), std::nullopt);
    // A copy, because the Reverb posted below changes the list and its id and fields are still
    // needed then.
    const EchoPost resonance = last(u"E1"_s);
    // The first ten are kept in order and the last two dropped; the post succeeds without a word
    // about them.
    EXPECT_EQ(resonance.media, ids.mid(0, 10));
    EXPECT_EQ(resonance.title, u"Title"_s);
    EXPECT_EQ(resonance.body, u"hello"_s);
    EXPECT_EQ(resonance.status, u"live"_s);
    // Only a post held for review leaves a notice; a live one leaves none.
    EXPECT_EQ(echoes().takePostNotice(), std::nullopt);
    EXPECT_EQ(logged(u"echo"_s, u"public_resonance").size(), 1u);

    // The parent's id makes this a Reverb. Its pictures and title are left out rather than
    // refused, so the answer is still success.
    EXPECT_EQ(await(echoes().postPublic(u"E1"_s, u"reply"_s, ids, resonance.id, u"ignored"_s)), std::nullopt);
    const EchoPost reverb = last(u"E1"_s);
    EXPECT_EQ(reverb.parent, resonance.id);
    EXPECT_TRUE(reverb.media.isEmpty());
    EXPECT_EQ(reverb.title, std::nullopt);
    // A live Reverb counts on its parent at once.
    EXPECT_EQ(echoes().posts(u"E1"_s)->front().reverbs, 1);
    EXPECT_EQ(logged(u"echo"_s, u"public_reverb").size(), 1u);
}

TEST_F(PublicEchoPostingTest, a_pending_post_stays_visible_and_counts_nowhere)
{
    joinOpen(relay().mainUrl());
    // In an Echo that reviews everything, the seeded p0 gives the Reverb a parent that is already
    // visible.
    attuneTo(u"E2"_s, "all", Json::array({ { { "id", "p0" }, { "pn", "pnX" }, { "body", "b" } } }));
    EXPECT_EQ(await(echoes().postPublic(u"E2"_s, u"reply"_s, {}, u"p0"_s)), std::nullopt);
    EXPECT_EQ(echoes().takePostNotice(), u"Sent — waiting for the Conductor to review it."_s);
    // Taking the notice also clears it, so it can be shown only once.
    EXPECT_EQ(echoes().takePostNotice(), std::nullopt);
    EXPECT_TRUE(last(u"E2"_s).pending());
    // The parent's count stays at 0 until the Reverb is approved.
    EXPECT_EQ(echoes().posts(u"E2"_s)->front().reverbs, 0);
    ASSERT_TRUE(echoes().stored().pending.find(u"E2"_s));
    // The post is kept in the stored state besides the visible list; a later refresh uses that
    // entry to learn its outcome.
    EXPECT_EQ(echoes().stored().pending.find(u"E2"_s)->front().id, last(u"E2"_s).id);
    EXPECT_EQ(logged(u"echo"_s, u"public_pending").size(), 1u);

    // Answering a post still under review is refused by the service.
    EXPECT_EQ(await(echoes().postPublic(u"E2"_s, u"again"_s, {}, last(u"E2"_s).id)),
        u"That Reverb is still waiting for review — answer it once it is live."_s);
}

TEST_F(PublicEchoPostingTest, pictures_upload_up_to_the_size_limit)
{
    joinOpen(relay().mainUrl());
    attuneTo(u"E1"_s, "open");
    const EchoUpload atLimit = await(echoes().uploadPublicMedia(u"E1"_s, picture(PublicEchoFamily::kMaxPictureBytes)));
    EXPECT_EQ(atLimit.err, std::nullopt);
    ASSERT_TRUE(atLimit.id);
    EXPECT_TRUE(EchoApi::isSafeId(*atLimit.id));
    // The log gives the size in KB, 2048 for a picture exactly at the limit.
    EXPECT_EQ(logged(u"echo"_s, u"media_up").front(), R"({"kb":2048})");

    const size_t before = uploadsSent(u"E1"_s);
    const EchoUpload over = await(echoes().uploadPublicMedia(u"E1"_s, picture(PublicEchoFamily::kMaxPictureBytes + 1)));
    EXPECT_EQ(over.err, u"That picture is too large after resizing — try another."_s);
    // A refused upload carries an error and no id, so a caller has nothing to attach to a post.
    EXPECT_EQ(over.id, std::nullopt);
    EXPECT_EQ(uploadsSent(u"E1"_s), before);

    const EchoUpload text = await(echoes().uploadPublicMedia(u"E1"_s, QByteArray("plain text")));
    EXPECT_EQ(text.err, u"That file is not a picture we can use."_s);
    // There is no await: the refusal is there as soon as the call returns, and the test creates no
    // such file.
    EXPECT_EQ(echoes().uploadPublicVideo(u"E1"_s, u"/tmp/clip.mp4"_s, [](double) {}).err,
        u"Clips can be posted from the phone or Mac app."_s);
}

TEST_F(PublicEchoPostingTest, amplify_toggles_once_per_poster_and_a_failed_undo_restores)
{
    joinOpen(relay().mainUrl());
    attuneTo(u"E1"_s, "open",
        Json::array({ { { "id", "p0" }, { "pn", "pnX" }, { "body", "b" }, { "amp", 4 } },
            { { "id", "gone" }, { "pn", "pnX" }, { "body", "b" }, { "removed", true } } }));
    // Returns a copy of the post as it stands now, so each toggle below starts from the current
    // flag and count. An unknown id gives a blank post.
    const auto post = [&](const char* id) {
        for (const EchoPost& p : *echoes().posts(u"E1"_s))
            if (p.id == QLatin1String(id))
                return p;
        return EchoPost {};
    };
    // The count goes 4, 5, 4, 5 over three calls. The third puts the user's vote back, so the
    // failing undo has something to restore.
    await(echoes().amplifyPublic(u"E1"_s, post("p0")));
    EXPECT_TRUE(post("p0").amplifiedByMe);
    EXPECT_EQ(post("p0").amp, 5);
    await(echoes().amplifyPublic(u"E1"_s, post("p0")));
    EXPECT_FALSE(post("p0").amplifiedByMe);
    EXPECT_EQ(post("p0").amp, 4);
    await(echoes().amplifyPublic(u"E1"_s, post("p0")));
    EXPECT_EQ(post("p0").amp, 5);

    // The undo fails: the post stays amplified with its count.
    relay().echoes->removeEcho(u"E1"_s);
    // The service no longer has E1, so the request fails and the count must end at 5, not at the 4
    // an undo would give.
    await(echoes().amplifyPublic(u"E1"_s, post("p0")));
    EXPECT_TRUE(post("p0").amplifiedByMe);
    EXPECT_EQ(post("p0").amp, 5);

    await(echoes().amplifyPublic(u"E1"_s, post("gone")));
    // No request at all for a removed post: it is passed over before the service is asked.
    EXPECT_EQ(requests("POST", u"/api/echo/E1/posts/gone/amplify"_s), 0u);
    EXPECT_FALSE(post("gone").amplifiedByMe);
}

TEST_F(PublicEchoPostingTest, the_service_refuses_a_post_altered_in_flight)
{
    joinOpen(relay().mainUrl());
    attuneTo(u"E1"_s, "open");
    const QString pn = *echoes().posterKey(u"E1"_s);
    // The post is put together by hand from here on, since postPublic() would sign whatever it
    // sends and could not produce a mismatch.
    const Ed25519KeyPair* pair = echoes()._pnPair(u"E1"_s);
    const QString token = await(echoes()._attuneToken(u"E1"_s));
    const QString id = EchoPublicCrypto::newId();
    // The signed message covers the Echo, the post's id, the absent parent and the body "hi".
    const QString sig
        = EchoPublicCrypto::sign(*pair, EchoPublicCrypto::postMessage(u"E1"_s, id, std::nullopt, u"hi"_s));
    const EchoApi api(relay().mainUrl());
    const Json altered { { "id", id }, { "pn", pn }, { "sig", sig }, { "body", "hi!" } };
    try {
        await(api.createPost(u"E1"_s, token, altered));
        // Reached only if the call did not throw, which would mean that the service accepted the
        // post.
        ADD_FAILURE() << "an altered post was taken";
    } catch (const EchoApiError& error) {
        EXPECT_EQ(error.status(), 403);
    }
    // The id and signature stay the same; only the body goes back to what was signed.
    Json sound = altered;
    sound["body"] = "hi";
    // The relay asks for a proof of work with each post.
    try {
        await(api.createPost(u"E1"_s, token, sound));
        ADD_FAILURE() << "a post without a proof was taken";
    } catch (const EchoApiError& error) {
        // The code is compared, not just the fact of a refusal, so another error cannot pass for
        // the missing proof.
        EXPECT_EQ(error.code(), u"pow"_s);
    }
    // The proof is not part of the signed message, so it can be added without signing again.
    sound["pow"] = *await(PowSolver::fetchAndSolve(QUrl(relay().mainUrl()), VelkaniHttp::client()));
    EXPECT_EQ(await(api.createPost(u"E1"_s, token, sound))["status"], "live");
}

} // namespace
} // namespace velkani::test
