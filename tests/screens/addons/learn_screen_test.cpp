// The learn page and its player over the local relay as the maker's web
// origin: a signed catalogue with a WebP poster and a real H.264 video made
// by ffmpeg, played by Qt Multimedia on GStreamer under the app's playback
// arbiter.

#include "app/l10n/playback_arbiter.h"
#include "app/media/view/playback_turn.h"
#include "app/screens/addons/learn_player.h"
#include "app/screens/addons/learn_screen.h"
#include "tests/screens/addons/addons_relay_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/scoped_runtime_dir.h"
#include "tests/support/sound_server.h"

#include <QAudioOutput>
#include <QMediaPlayer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

class LearnScreenTest : public AddOnsRelayTest {
protected:
    // The players' sound goes to a private server's silent sink.
    static void SetUpTestSuite()
    {
        AddOnsRelayTest::SetUpTestSuite();
        sound = SoundServer::forMultimedia(u"load-module module-null-sink sink_name=quiet\nset-default-sink quiet\n"_s);
    }
    static void TearDownTestSuite() { sound.reset(); }
    void SetUp() override
    {
        if (!sound)
            VELKANI_SKIP_OR_FAIL("pulseaudio is needed for a private sound server");
        AddOnsRelayTest::SetUp();
    }

    static inline std::unique_ptr<SoundServer> sound;
    // The learn store keeps its video copies in the runtime folder: each
    // test has its own, so no copy of another test or run is reused.
    ScopedRuntimeDir m_runtime;
    LearnScreenController* learn() const { return m_page.controller<LearnScreenController>(); }
    QStringList headings() const
    {
        QStringList titles;
        for (const QVariant& group : learn()->groups())
            titles.append(group.toMap().value(u"section"_s).toString());
        return titles;
    }
    size_t videoRequests() const { return requests(kLearn + u"intro-v1.mp4"_s); }
    LearnPlayerController* player() const { return m_page.page()->findChild<LearnPlayerController*>(); }
};

TEST_F(LearnScreenTest, a_catalogue_whose_signature_fails_shows_nothing)
{
    serveLearn(true);
    m_page.open("LearnScreen");
    VELKANI_WAIT_EQ(learn()->note(), u"The video index is not signed by Velkani \u2014 nothing shown"_s);
    EXPECT_TRUE(learn()->groups().isEmpty());
    EXPECT_FALSE(learn()->busy());
    EXPECT_TRUE(m_page.reads(learn()->note()));
    EXPECT_FALSE(m_page.shown(u"learn-intro"_s));
}

TEST_F(LearnScreenTest, sections_split_by_another_get_two_headings_and_a_video_unlike_its_signature_is_not_played)
{
    serveLearn();
    m_page.open("LearnScreen");
    VELKANI_WAIT_EQ(learn()->groups().size(), 4);
    EXPECT_EQ(headings(), (QStringList { u"Getting started"_s, u"Chatting"_s, u"Getting started"_s, QString() }));
    EXPECT_EQ(m_page.subtitleOf(u"learn-intro"_s), u"About Intro \u00b7 0:02"_s);
    // Every poster arrives and passes its check.
    VELKANI_WAIT_TRUE(m_page.inside(u"learn-backup"_s, u"learn-page.poster"_s) != nullptr);
    EXPECT_TRUE(m_page.inside(u"learn-intro"_s, u"learn-page.poster"_s));

    m_page.tap(u"learn-broken"_s);
    VELKANI_WAIT_EQ(
        m_page.subtitleOf(u"learn-broken"_s), u"The video does not match what Velkani signed \u2014 not played"_s);
    EXPECT_EQ(m_page.depth(), 1) << "no player opens";
    EXPECT_EQ(m_page.subtitleOf(u"learn-chats"_s), u"About Chats \u00b7 0:02"_s) << "other rows are not affected";
    m_page.shoot("learn-screen");
}

TEST_F(LearnScreenTest, the_player_plays_pauses_restarts_after_the_end_and_pauses_another_player)
{
    // Another of the app's players holds the playing turn.
    QTemporaryDir tones;
    const QString tone = tones.filePath(u"tone.m4a"_s);
    ASSERT_TRUE(makeTestTone(tone, 20));
    QMediaPlayer other;
    QAudioOutput otherOutput;
    other.setAudioOutput(&otherOutput);
    other.setSource(QUrl::fromLocalFile(tone));
    claimTurnPausing("audio", &other, &other);
    other.play();
    VELKANI_WAIT_EQ(other.playbackState(), QMediaPlayer::PlayingState);

    serveLearn();
    m_page.open("LearnScreen");
    VELKANI_WAIT_TRUE(m_page.shown(u"learn-intro"_s));
    // The rows are laid out again as their posters arrive: tapped once they stand still.
    VELKANI_WAIT_TRUE(m_page.inside(u"learn-backup"_s, u"learn-page.poster"_s) != nullptr);
    m_page.tap(u"learn-intro"_s);
    VELKANI_WAIT_TRUE(player() && player()->playing())
        << "pages " << m_page.depth() << ", row " << m_page.subtitleOf(u"learn-intro"_s).toStdString() << ", note "
        << learn()->note().toStdString() << ", requests " << videoRequests();
    EXPECT_EQ(videoRequests(), 1u);
    EXPECT_EQ(other.playbackState(), QMediaPlayer::PausedState);
    EXPECT_EQ(PlaybackArbiter::instance().holder(), player());
    EXPECT_TRUE(m_page.reads(u"Intro"_s));
    VELKANI_WAIT_TRUE(player()->position() > 300);
    m_page.shoot("learn-player");

    m_page.tap(u"learn-player-body"_s);
    VELKANI_WAIT_TRUE(!player()->playing());
    EXPECT_FALSE(player()->ended());
    VELKANI_WAIT_TRUE(m_page.shown(u"learn-player-button"_s));
    m_page.shoot("learn-player-paused");

    m_page.tap(u"learn-player-body"_s);
    VELKANI_WAIT_TRUE(player()->ended());
    EXPECT_TRUE(m_page.shown(u"learn-player-button"_s));
    m_page.shoot("learn-player-ended");
    m_page.tap(u"learn-player-body"_s);
    VELKANI_WAIT_TRUE(player()->playing());
    EXPECT_LT(player()->position(), 1500) << "it starts again from the beginning";

    // Closing the player gives the turn back; the next play reuses the copy.
    m_page.tap(u"app-bar-back"_s);
    VELKANI_WAIT_EQ(m_page.depth(), 1);
    VELKANI_WAIT_TRUE(PlaybackArbiter::instance().holder() == nullptr);
    m_page.tap(u"learn-intro"_s);
    VELKANI_WAIT_TRUE(player() && player()->playing());
    EXPECT_EQ(videoRequests(), 1u) << "the verified copy is played without a request";
    EXPECT_TRUE(QFile::exists(cachedCopy()));
}

} // namespace
} // namespace velkani::test
