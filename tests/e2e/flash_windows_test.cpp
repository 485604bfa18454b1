// Flashes between two installations in real windows on the local relay: A
// posts an audio, a text, a picture and a video Flash (the media made by
// ffmpeg and Qt at test time); B's home rings A in its strip, B opens the
// viewer there, reacts to and answers the first item, and steps through the
// rest, each drawn as its kind; A's own viewer says who saw it, A's chat with
// B holds the reaction and the answer quoting the Flash, and when A takes
// the audio Flash down it leaves B's open viewer. Pictures of both windows at
// each stage go to the folder the test prints.

#include "tests/e2e/windows_fixture.h"
#include "tests/screens/ffmpeg_media.h"
#include "tests/support/prerequisite.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr int kFlashWindowWidth = 480;
const QString kAnswer = u"What a sound"_s;

class FlashWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        if (!ffmpegInstalled())
            VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the clip and the tone");
        startWindows(2, kFlashWindowWidth);
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    // Posts the file at `path` as A's Flash of `kind`.
    void postFile(const char* kind, const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ASSERT_EQ(ask(a(), "flashPostMedia", {},
                      Json { { "kind", kind }, { "b64", file.readAll().toBase64().toStdString() } }),
            (Json { { "posted", true } }))
            << kind;
    }
    // A's items as B holds them.
    Json itemsOfAAtB() { return ask(b(), "flashList", {}, Json { { "author", account(0) } }).value("items", Json()); }

    static std::vector<std::string> textsOf(PeerProcess& peer, const std::string& name)
    {
        return peer.ask(Json { { "op", "texts" }, { "name", name } })
            .value("texts", Json::array())
            .get<std::vector<std::string>>();
    }
    static bool drawsTextStarting(PeerProcess& peer, const std::string& name, const std::string& start)
    {
        for (const std::string& text : textsOf(peer, name))
            if (text.starts_with(start))
                return true;
        return false;
    }
    bool showsSoon(PeerProcess& peer, const char* name, const QString& under = {})
    {
        return eventually([&] { return shows(peer, QString::fromLatin1(name), under); }, kStageWait);
    }
    // The number of segments of the open viewer's bar.
    static int segments(PeerProcess& peer)
    {
        int n = 0;
        while (shows(peer, u"flash-track-%1"_s.arg(n)))
            ++n;
        return n;
    }
    // B's tap in the middle of the page: the next item.
    void stepOnAtB(const char* shown)
    {
        ASSERT_EQ(click(b(), "flash-taps"), ok());
        ASSERT_TRUE(showsSoon(b(), shown, u"flash-item"_s)) << "no " << shown;
    }

    QTemporaryDir m_made;
};

TEST_F(FlashWindowsTest, b_watches_reacts_to_and_answers_a_s_flashes_and_a_take_down_leaves_b_s_viewer)
{
    // The audio lasts a minute and the clip 20 s, so neither ends on its own
    // while the test looks at it.
    const QString tone = m_made.filePath(u"tone.m4a"_s);
    const QString clip = m_made.filePath(u"clip.mp4"_s);
    ASSERT_TRUE(makeTestTone(tone, 60));
    ASSERT_TRUE(runFfmpeg({ u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x240:rate=10"_s, u"-t"_s, u"20"_s,
        u"-pix_fmt"_s, u"yuv420p"_s, u"-c:v"_s, u"libx264"_s, u"-movflags"_s, u"+faststart"_s, clip }));
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(u"#2a6f97"_s));
    QPainter(&picture).fillRect(160, 120, 320, 240, QColor(u"#f4d35e"_s));
    const QString photo = m_made.filePath(u"photo.jpg"_s);
    ASSERT_TRUE(picture.save(photo, "JPEG"));

    ASSERT_NO_FATAL_FAILURE(postFile("audio", tone));
    ASSERT_EQ(ask(a(), "flashPost", {}, Json { { "text", "by the water" } }), ok());
    ASSERT_NO_FATAL_FAILURE(postFile("image", photo));
    ASSERT_NO_FATAL_FAILURE(postFile("video", clip));
    ASSERT_TRUE(eventually([&] { return itemsOfAAtB().size() == 4; })) << itemsOfAAtB().dump();

    openWindow(0, Json { { "home", true }, { "theme", "light" } });
    openWindow(1, Json { { "home", true }, { "theme", "dark" } });
    ASSERT_TRUE(showsSoon(b(), "story-ring")) << "B's strip does not ring A";
    shoot("strip");

    // B opens A's Flashes from the strip: the audio first.
    ASSERT_EQ(click(b(), "story-bubble-0"), ok());
    ASSERT_TRUE(showsSoon(b(), "story-viewer"));
    ASSERT_TRUE(showsSoon(b(), "flash-audio-label", u"flash-item"_s));
    // The seconds show once the page is in place and the recording plays.
    ASSERT_TRUE(showsSoon(b(), "flash-seconds"));
    EXPECT_EQ(segments(b()), 4);
    ASSERT_EQ(click(b(), "flash-react-5"), ok());
    ASSERT_EQ(click(b(), "flash-reply"), ok());
    ASSERT_TRUE(showsSoon(b(), "prompt-field-lines")) << "no answer field";
    ASSERT_EQ(click(b(), "prompt-field-lines"), ok());
    ASSERT_EQ(typeText(b(), kAnswer), ok());
    shoot("answer");
    ASSERT_EQ(click(b(), "form-confirm"), ok());
    EXPECT_TRUE(eventually([&] { return textShown(b(), u"Reply sent"_s, u"notice"_s); }, kStageWait));
    shoot("viewer-audio");

    // A's own viewer names who saw the audio Flash and how they reacted.
    ASSERT_EQ(
        a().ask(Json { { "op", "page" }, { "name", "StoryViewer" }, { "properties", { { "author", "" } } } }), ok());
    ASSERT_TRUE(showsSoon(a(), "flash-seen"));
    const std::string seenBy = "Seen by 1 · ";
    EXPECT_TRUE(eventually([&] { return drawsTextStarting(a(), "flash-seen", seenBy); }, kStageWait))
        << testing::PrintToString(textsOf(a(), "flash-seen"));
    EXPECT_TRUE(eventually(
        [&] {
            for (const std::string& text : textsOf(a(), "flash-seen"))
                if (text.find("\n🔥 ") != std::string::npos)
                    return true;
            return false;
        },
        kStageWait))
        << testing::PrintToString(textsOf(a(), "flash-seen"));
    // A's chat with B holds the reaction and the answer, each quoting the Flash.
    ASSERT_TRUE(eventually([&] { return storedWithText(a(), account(1), kAnswer).size() == 1; }));
    EXPECT_TRUE(storedWithText(a(), account(1), kAnswer).front().value("reply", "").starts_with("Flash · "));
    ASSERT_TRUE(eventually([&] { return storedWithText(a(), account(1), u"🔥"_s).size() == 1; }));
    EXPECT_TRUE(storedWithText(a(), account(1), u"🔥"_s).front().value("reply", "").starts_with("Flash · "));
    shoot("seen-by");

    // B steps on through the text, the picture and the clip.
    ASSERT_NO_FATAL_FAILURE(stepOnAtB("flash-text"));
    EXPECT_TRUE(textShown(b(), u"by the water"_s, u"flash-item"_s));
    shoot("viewer-text");
    ASSERT_NO_FATAL_FAILURE(stepOnAtB("flash-picture"));
    shoot("viewer-picture");
    ASSERT_NO_FATAL_FAILURE(stepOnAtB("flash-media"));
    shoot("viewer-video");

    // A takes the audio Flash down from its own viewer: B's bar loses it.
    ASSERT_EQ(click(a(), "flash-remove"), ok());
    ASSERT_TRUE(showsSoon(a(), "dialog-confirm"));
    ASSERT_EQ(click(a(), "dialog-confirm"), ok());
    EXPECT_TRUE(eventually([&] { return segments(b()) == 3; }, kStageWait)) << segments(b());
    EXPECT_TRUE(shows(b(), u"flash-media"_s, u"flash-item"_s)) << "B's viewer stays on the clip";
    EXPECT_EQ(itemsOfAAtB().size(), 3u);
    shoot("taken-down");
}

} // namespace

} // namespace velkani::test
