// The full composer and a post's media in a real window over the state and
// the local relay's Echo service: the composer keeps ten pictures at most
// and drops what is chosen beyond, a failed upload keeps every picture and
// shows the state's sentence, a post of pictures alone goes without the
// think-twice check, the counter counts UTF-16 units; the carousel's pages,
// counter and viewer; the clip player's playback slot.

#include "app/l10n/playback_arbiter.h"
#include "app/screens/echo/echo_image_prep.h"
#include "app/screens/echo/echo_media.h"
#include "app/screens/echo/public_echo_screen.h"
#include "app/screens/echo/resonance_composer.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/screens/echo/echo_window_fixture.h"
#include "tests/screens/ffmpeg_media.h"
#include "tests/support/prerequisite.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace velkani::test {
namespace {

// A title the think-twice check flags, although it mixes upper and lower case and puts a digit
// where a letter belongs.
const QString kHurtful = u"you are a B1TCH"_s;

// The tests drive one composer at a time: compose() starts it as a task, choose() and attach()
// feed it pictures from m_dir through the window, and its result lands in m_closedWith. uploads()
// and postsSent() count what reached the relay, so a test can tell a post that never left from one
// that went.
class EchoMediaScreenTest : public EchoWindowTest {
protected:
    void TearDown() override
    {
        // The task was started over the base fixture's page, so it is let go before the base tears
        // down.
        m_composing.reset();
        EchoWindowTest::TearDown();
    }

    // Opens the composer over the page with `text` as its body.
    ResonanceComposerController& compose(const QString& text = {})
    {
        // An empty value means the composer is still open, so the result of an earlier one must
        // not remain here.
        m_closedWith.reset();
        // The lambda captures nothing, because the closure is a temporary that is gone after this
        // statement while the coroutine is still suspended. Page, text and the result pointer are
        // passed as parameters, which live in the coroutine's own frame. A captured reference to
        // the fixture would dangle at the first resume.
        m_composing.emplace([](QQuickItem* page, QString text, std::optional<bool>* out) -> QCoro::Task<> {
            auto showing = showResonanceComposer(page, u"E1"_s, text);
            *out = co_await std::move(showing);
        }(page(), text, &m_closedWith));
        EXPECT_TRUE(waitUntil([&] { return first<ResonanceComposerController>() != nullptr; }));
        return *first<ResonanceComposerController>();
    }
    // `n` distinct pictures on disk, from `from` on.
    QList<QUrl> files(int n, int from = 0)
    {
        QList<QUrl> out;
        for (int i = from; i < from + n; ++i) {
            // Width and hue both follow from i, so the pictures differ in size and colour: i = 0
            // gives 64 pixels and hue 0, i = 10 gives 74 pixels and hue 370 % 360 = 10. The file
            // name follows from i as well, so ranges that don't overlap never overwrite each
            // other's files.
            QImage image(64 + i, 48, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 37) % 360, 200, 200));
            const QString path = m_dir.filePath(u"p%1.png"_s.arg(i));
            EXPECT_TRUE(image.save(path));
            out.append(QUrl::fromLocalFile(path));
        }
        return out;
    }
    // Chooses `urls` through the source sheet and the system's dialog.
    void choose(const QList<QUrl>& urls)
    {
        tap(u"composer-pictures"_s);
        tap(u"pick-from-device"_s);
        // The whole list goes into one QVariant, which makes this a choice of several files at
        // once.
        chooseInFileDialog(QVariant::fromValue(urls));
    }
    // Adds n pictures and returns once they are all in. The sum of those already there and n must
    // stay within ten, or the count waited for is never reached. Numbering starts at the present
    // count, so a second call writes new files instead of reusing the first ones.
    void attach(ResonanceComposerController& composer, int n)
    {
        const int before = composer.pictureCount();
        choose(files(n, before));
        // Being idle is not enough on its own, since the composer may not have begun with the
        // chosen files yet. The count shows that the work is really done.
        VELKANI_WAIT_TRUE(!composer.busy() && composer.pictureCount() == before + n);
    }
    // Each picture is one request to this path, and the post itself is a single request to the
    // other, sent after its pictures.
    size_t uploads() const { return requests("POST", u"/api/echo/E1/media"_s); }
    size_t postsSent() const { return requests("POST", u"/api/echo/E1/posts"_s); }

    QTemporaryDir m_dir;
    // Empty while the composer is open, true once it has closed after a post.
    std::optional<bool> m_closedWith;
    std::optional<QCoro::Task<>> m_composing;
};

TEST_F(EchoMediaScreenTest, nine_pictures_take_one_more_of_four_chosen_and_ten_disable_the_button)
{
    attuneAndOpen("open");
    ResonanceComposerController& composer = compose();
    EXPECT_EQ(composer.picturesLabel(), u"Pictures"_s);
    attach(composer, 9);
    EXPECT_EQ(composer.picturesLabel(), u"9/10"_s);
    EXPECT_TRUE(composer.canAddPictures());

    // Numbers 20 to 23 stay clear of the p0 to p8 that attach() wrote, so the tenth picture can be
    // traced to one file of this choice.
    const QList<QUrl> four = files(4, 20);
    choose(four);
    VELKANI_WAIT_TRUE(!composer.busy() && composer.pictureCount() == 10);
    // One more round of events gives a picture added late the chance to appear before the count is
    // read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(composer.pictureCount(), 10);
    // The first of the four, prepared as every picture is.
    QFile chosen(four.front().toLocalFile());
    ASSERT_TRUE(chosen.open(QIODevice::ReadOnly));
    // The file goes through the same preparation as the composer's pictures, so the bytes can be
    // compared exactly. If the preparation fails, "none" takes its place, which is no JPEG, and
    // the check fails instead of reading an empty optional.
    EXPECT_EQ(composer.pictures().back(), echoImageToJpeg(chosen.readAll()).value_or("none"));
    EXPECT_EQ(composer.picturesLabel(), u"10/10"_s);
    EXPECT_FALSE(composer.canAddPictures());
    EXPECT_FALSE(shown(u"composer-pictures"_s)->isEnabled());
    EXPECT_EQ(noticeText(), QString()) << "dropped choices go without a word";

    // A file that is no picture counts in the notice.
    composer.removePicture(0);
    // Nine pictures leave room for one, so what keeps this file out is its content and not the
    // limit, even though its name ends in .png.
    const QString junk = m_dir.filePath(u"junk.png"_s);
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture");
    // Closing writes the buffered bytes out before the composer reads the file.
    file.close();
    choose({ QUrl::fromLocalFile(junk) });
    VELKANI_WAIT_EQ(noticeText(), u"1 picture could not be used."_s);
    EXPECT_EQ(composer.pictureCount(), 9);
}

TEST_F(EchoMediaScreenTest, a_failed_third_upload_of_five_keeps_all_five_and_the_next_post_sends_all_again)
{
    attuneAndOpen("open");
    ResonanceComposerController& composer = compose(u"five of them"_s);
    attach(composer, 5);
    // The hook stays with the server and is called again and again, so the count lives on the heap
    // and is captured by value.
    auto seen = std::make_shared<int>(0);
    relay().server->addHook([seen](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        // The path is tested first and || stops there, so other requests don't move the count.
        // Only the third upload is refused; the five of the next attempt are numbers 4 to 8 and
        // pass.
        if (r.path != u"/api/echo/E1/media"_s || ++*seen != 3)
            return std::nullopt;
        return relay::HookAction::answer(relay::RelayResponse::json(429, Json { { "error", "rate_limited" } }));
    });
    const size_t before = uploads();
    tap(u"composer-post"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Slow down — too many pictures in an hour."_s);
    VELKANI_WAIT_TRUE(!composer.busy());
    // Uploads run one after the other and stop at the first refusal: two went through, the third
    // failed, and the fourth and fifth were never sent. The refused one counts too, since it did
    // reach the relay.
    EXPECT_EQ(uploads(), before + 3);
    EXPECT_EQ(composer.pictureCount(), 5);
    EXPECT_EQ(postsSent(), 0u);
    EXPECT_FALSE(m_closedWith);

    composer.post();
    VELKANI_WAIT_TRUE(m_closedWith.has_value());
    EXPECT_TRUE(*m_closedWith);
    // The two pictures accepted in the first attempt are not reused, so the second sends all five
    // and the total is 3 + 5 = 8.
    EXPECT_EQ(uploads(), before + 3 + 5);
    ASSERT_EQ(postsSent(), 1u);
    const EchoPost& posted = echoes().posts(u"E1"_s)->back();
    EXPECT_EQ(posted.body, u"five of them"_s);
    EXPECT_EQ(posted.media.size(), 5);
}

TEST_F(EchoMediaScreenTest, pictures_alone_skip_think_twice_while_a_flagged_title_is_asked_about)
{
    attuneAndOpen("open");
    // The check depends on this preference, so it has to be stored before anything is posted.
    await(state().prefs().setSafetyNudge(true));
    ResonanceComposerController& composer = compose();
    // A title alone cannot be posted.
    composer.setTitle(kHurtful);
    EXPECT_FALSE(composer.canPost());
    attach(composer, 1);
    ASSERT_TRUE(composer.canPost());
    // With the flagged title the check asks first; Edit keeps everything.
    composer.post();
    tap(u"nudge-edit"_s);
    QCoreApplication::processEvents();
    // The check comes before the first upload, so going back to edit costs no request.
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(composer.pictureCount(), 1);

    // Without title and body there is no text left to check, only the picture.
    composer.setTitle(QString());
    composer.post();
    VELKANI_WAIT_TRUE(m_closedWith.has_value());
    EXPECT_TRUE(*m_closedWith);
    // The single entry comes from the Edit above; the second post added none, which shows that it
    // was not asked about.
    EXPECT_EQ(logged(u"safety"_s, u"send_nudge"_s), std::vector<std::string> { R"({"act":"edit","at":"echo_post"})" });
    const EchoPost& posted = echoes().posts(u"E1"_s)->back();
    EXPECT_EQ(posted.body, QString());
    EXPECT_EQ(posted.media.size(), 1);
}

TEST_F(EchoMediaScreenTest, the_counter_counts_utf16_units_of_the_body)
{
    attuneAndOpen("open");
    // The emoji lies outside the basic plane and takes a surrogate pair, so the units are 2 + 1
    // for the space + 2 for "hi" = 5. Counting code points would give 4.
    ResonanceComposerController& composer = compose(u"\U0001F600 hi"_s);
    EXPECT_EQ(composer.counter(), u"5/20000"_s);
    // One unit over the limit. The composer neither cuts the body nor stops the counter at 20000.
    composer.setBody(QString(20'001, u'a'));
    EXPECT_EQ(composer.counter(), u"20001/20000"_s);
    // Refused by the state, kept in the sheet.
    composer.post();
    VELKANI_WAIT_EQ(noticeText(), u"Too long — 20,000 characters at most."_s);
    EXPECT_EQ(composer.body().size(), 20'001);
    EXPECT_FALSE(m_closedWith);
    EXPECT_TRUE(composer.note().contains(u"a clip (60 s at most)"_s));
}

TEST_F(EchoMediaScreenTest, a_clip_and_three_pictures_page_as_four_and_page_two_opens_the_second_picture)
{
    attuneAndOpen("open");
    // Nothing has to load from these addresses, as the checks only look at the order of the pages
    // and at the indices.
    EchoCarouselPages pages;
    pages.setPictures({ u"http://127.0.0.1:1/a"_s, u"http://127.0.0.1:1/b"_s, u"http://127.0.0.1:1/c"_s });
    pages.setClipUrl(u"http://127.0.0.1:1/v"_s);
    pages.setPosterUrl(u"http://127.0.0.1:1/vp"_s);
    EXPECT_EQ(pages.count(), 4);
    EXPECT_TRUE(pages.paged());
    EXPECT_EQ(pages.counter(), u"1/4"_s);
    EXPECT_EQ(pages.pages().front().toMap()[u"kind"_s], u"clip"_s);
    // The clip takes page 0 and is no picture, hence -1. It moves the pictures up by one, so page
    // 2 is picture index 1.
    EXPECT_EQ(pages.pictureAt(0), -1);
    // Page 2 (counting from 0) is the second picture.
    pages.open(page(), 2);
    QQuickItem* viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (viewer = shown(u"echo-viewer"_s)) != nullptr; }));
    QObject* route = nullptr;
    // The viewer's object is recognised by having a startIndex property at all:
    // QObject::property() gives an invalid QVariant for a name the object doesn't have.
    for (QObject* object : m_window->findChildren<QObject*>())
        if (object->property("startIndex").isValid())
            route = object;
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->property("startIndex").toInt(), 1);
    // The index handed over is one thing, the page the pager really stands on another, so both are
    // checked.
    EXPECT_EQ(shown(u"echo-viewer-pager"_s)->property("currentIndex").toInt(), 1);

    EchoCarouselPages one;
    one.setPictures({ u"http://127.0.0.1:1/a"_s });
    EXPECT_EQ(one.count(), 1);
    EXPECT_FALSE(one.paged());
    EchoCarouselPages none;
    EXPECT_EQ(none.count(), 0);
}

TEST_F(EchoMediaScreenTest, cards_carry_the_pictures_and_the_clip_from_the_echo_service)
{
    const Json posts = Json::array({ { { "id", "r1" }, { "pn", "b3RoZXI" }, { "body", "look" },
        { "media", Json::array({ "img1", "vid2", "img3" }) }, { "created", 1 } } });
    attuneAndOpen("open", u"b3RoZXI"_s, posts);
    // The controller is built here without a QML engine, so componentComplete() is called by hand,
    // after the id is set as it would be from QML.
    PublicEchoScreenController screen;
    screen.setEchoId(u"E1"_s);
    screen.componentComplete();
    ASSERT_EQ(screen.cards().size(), 1);
    const QVariantMap card = screen.cards()[0].toMap();
    // The mixed media list is split: img1 and img3 become the pictures in their given order, and
    // vid2 between them becomes the clip.
    EXPECT_EQ(card[u"pictures"_s].toStringList(),
        (QStringList { *echoes().publicMediaUrl(u"E1"_s, u"img1"_s), *echoes().publicMediaUrl(u"E1"_s, u"img3"_s) }));
    EXPECT_EQ(card[u"clipUrl"_s].toString(), *echoes().publicMediaUrl(u"E1"_s, u"vid2"_s));
    EXPECT_FALSE(card[u"posterUrl"_s].toString().isEmpty());
}

TEST_F(EchoMediaScreenTest, another_claim_pauses_the_clip_and_a_closed_clip_screen_holds_no_claim)
{
    if (!ffmpegInstalled())
        VELKANI_SKIP_OR_FAIL("ffmpeg (package ffmpeg)");
    attuneAndOpen("open");
    const QString video = m_dir.filePath(u"clip.mp4"_s);
    ASSERT_TRUE(makeTestVideo(video));
    // The clip's page of the carousel opens the clip screen.
    EchoCarouselPages pages;
    pages.setClipUrl(QUrl::fromLocalFile(video).toString());
    pages.open(page(), 0);
    EchoClipPlayer* player = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (player = first<EchoClipPlayer>()) != nullptr; }));
    // Nothing has been tapped yet, so the clip starts by itself once it is loaded and takes the
    // playback slot.
    VELKANI_WAIT_TRUE(player->loaded() && player->playing());
    EXPECT_EQ(PlaybackArbiter::instance().holder(), player);

    int voiceStops = 0;
    // Only the address matters. It identifies the owner, so claim and release must be given the
    // same variable.
    const int voice = 0;
    PlaybackArbiter::instance().claim("voice", &voice, [&] { ++voiceStops; });
    VELKANI_WAIT_TRUE(!player->playing());
    // A tap claims the slot back and plays again.
    player->toggle();
    VELKANI_WAIT_TRUE(player->playing());
    // The toggle took the slot from the voice claim, which ran that claim's callback once.
    EXPECT_EQ(voiceStops, 1);
    EXPECT_EQ(PlaybackArbiter::instance().holder(), player);

    tap(u"echo-clip-close"_s);
    VELKANI_WAIT_TRUE(first<EchoClipPlayer>() == nullptr);
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);
    // A later claim elsewhere reaches no player that is gone.
    PlaybackArbiter::instance().claim("voice", &voice, [&] { ++voiceStops; });
    // The callback refers to a local of this test, and the arbiter outlives the test, so the claim
    // has to be given back here. Releasing one's own claim doesn't run its callback, so voiceStops
    // stays at 1.
    PlaybackArbiter::instance().release(&voice);
    EXPECT_EQ(voiceStops, 1);
}

TEST_F(EchoMediaScreenTest, a_clip_that_cannot_be_loaded_shows_the_failed_face_and_still_closes)
{
    attuneAndOpen("open");
    const QString bad = m_dir.filePath(u"bad.mp4"_s);
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();
    EchoCarouselPages pages;
    pages.setClipUrl(QUrl::fromLocalFile(bad).toString());
    pages.open(page(), 0);
    EchoClipPlayer* player = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (player = first<EchoClipPlayer>()) != nullptr; }));
    // The player is there before the media turns out to be unreadable, so the failure has to be
    // waited for.
    VELKANI_WAIT_TRUE(player->failed());
    EXPECT_NE(shown(u"echo-clip-failed"_s), nullptr);
    tap(u"echo-clip-close"_s);
    VELKANI_WAIT_TRUE(first<EchoClipPlayer>() == nullptr);
    // A clip that never played must not leave the slot taken either.
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);
}

} // namespace
} // namespace velkani::test
