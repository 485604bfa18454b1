// The video players and the voice-note card on Qt Multimedia's GStreamer
// backend, with media made by ffmpeg at test time, sealed in the real file
// store: a chunked video streamed through the loopback stream server,
// another played from a viewing copy, two voice notes taking turns
// through the playback arbiter, and a voice note's card in the Data tab.

#include "app/crypto/media/media_seal.h"
#include "app/data/velkani_storage.h"
#include "app/l10n/playback_arbiter.h"
#include "app/media/view/sealed_audio_row.h"
#include "app/screens/conversation/media/voice_note.h"
#include "app/screens/media/call_video_player.h"
#include "app/screens/media/inline_video.h"
#include "app/screens/media/video_screen_rule.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "app/theme/theme_qml.h"
#include "tests/screens/ffmpeg_media.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The fixture adds one chat under this id. Messages are placed in it, and the players are given
// the same id to find them.
const QString kAda = u"c-ada"_s;

// Asks for the first 100 bytes, so an address that is being served answers 206 (partial content)
// and not 200. Gives -1 when no answer comes within 10 s, and 0 when the request ends without an
// HTTP status, as after a refused connection. The tests can thus tell an unknown address (404)
// from a server that is not there.
int httpStatus(const QUrl& url)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Range", "bytes=0-99");
    QNetworkReply* reply = network.get(request);
    if (!waitUntil([reply] { return reply->isFinished(); }, 10s))
        return -1;
    // Read before the local network manager goes out of scope, because the reply is its child and
    // is destroyed with it.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// The card sits 20 px in and 16 px down, which leaves bare page colour at the window's corner for
// the theme test to sample. The alias lets C++ fetch the card as a property of the window.
constexpr char kVoiceCard[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Screens
    Window {
        width: 260; height: 90
        color: Theme.tokens.page
        property alias card: card
        VoiceNoteCard { id: card; x: 20; y: 16 }
    })";

constexpr char kDataTab[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 800
        StackView { objectName: "stack"; anchors.fill: parent; initialItem: FilesScreen {} }
    })";

// The empty first item keeps the stack at depth 1 once a player page is closed. openSharing adds a
// share callback to the page's properties and counts its calls in `shared`, while openPlayer
// passes the properties on as they are, so the page gets no callback.
constexpr char kCallPlayer[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 360
        property alias stack: stack
        property int shared: 0
        function openPlayer(props) { stack.push(player, props) }
        function openSharing(props) { props.share = () => shared++; stack.push(player, props) }
        StackView { id: stack; anchors.fill: parent; initialItem: Item {} }
        Component { id: player; CallVideoPlayerScreen {} }
    })";

// Gives the tests a chat to place media messages in, ffmpeg-made clips to seal, and a view of the
// tmp folder. A message built here carries the sealed file's path and key, so a player can load it
// from the contact id and message id alone.
class MediaPlayersTest : public ScreenStoreTest {
protected:
    MediaPlayersTest() { addChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), {})); }

    void SetUp() override
    {
        if (!ffmpegInstalled())
            VELKANI_SKIP_OR_FAIL("ffmpeg is not installed");
        openStore();
        VelkaniStorage::instance().init(false);
    }

    // A 2 s test picture at 10 frames a second as H.264 in MP4.
    QString makeVideo(const QString& name)
    {
        const QString path = m_work.filePath(name);
        // EXPECT and not ASSERT, since GoogleTest's fatal assertions work only in functions
        // returning void. If ffmpeg fails, the test is marked failed but still runs on with the
        // path.
        EXPECT_TRUE(makeTestVideo(path));
        return path;
    }
    // A sine tone of `seconds` as AAC in M4A, as voice notes are.
    QString makeVoice(const QString& name, int seconds)
    {
        const QString path = m_work.filePath(name);
        EXPECT_TRUE(makeTestTone(path, seconds));
        return path;
    }
    // The conversation must already be loaded. The reference returned points into its message
    // list; the two builders below return a Message by value, so a test holds its own object.
    Message& place(Message message) { return state().loadedConversation(kAda)->messages().emplaceBack(message); }
    // A video sealed in chunks beside the store's files, as a fetched one is.
    Message chunkedVideo(const QString& id)
    {
        const QString sealed = *VelkaniStorage::instance().dirFor(u"files"_s) + u'/' + id + u".enc"_s;
        // The sealer is called directly here and not through sealAndWrite, so the folder for the
        // sealed file is made first.
        QDir().mkpath(QFileInfo(sealed).absolutePath());
        // The plain MP4 stays in the work folder and only the sealed output goes to the store. The
        // await finishes the sealing before the key is used and the message is placed.
        const MediaV2Key key = await(MediaCryptoV2::sealFile(makeVideo(id + u".mp4"_s), sealed));
        Message message(id, false, QString(), 1000);
        message.setMediaKind(MediaKind::video);
        message.setContentType(u"video/mp4"_s);
        message.setMediaPath(sealed);
        message.setMediaKey(key.encode());
        return place(message);
    }
    // A media file sealed whole (not streamable: played from a copy).
    Message wholeFile(const QString& id, MediaKind kind, const QString& plainPath, const QString& name)
    {
        QFile plain(plainPath);
        EXPECT_TRUE(plain.open(QIODevice::ReadOnly));
        // The whole plain file is read into memory and sealed in one piece. The path and key for
        // the message are taken from the result and not worked out here.
        const std::optional<SealedFile> sealed
            = await(VelkaniStorage::instance().sealAndWrite(u"files"_s, id + u".enc"_s, plain.readAll()));
        EXPECT_TRUE(sealed);
        Message message(id, false, QString(), 1000);
        message.setMediaKind(kind);
        message.setMediaName(name);
        message.setMediaPath(sealed->path);
        message.setMediaKey(sealed->keyB64);
        return place(message);
    }
    // Lists the files in the store's tmp folder, where plain copies for playback go. An empty list
    // is how the tests show that no copy was left behind. Subfolders and hidden files are not
    // listed.
    static QStringList tmpEntries() { return QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList(QDir::Files); }

    // GoogleTest builds a new fixture for each test, so this folder starts empty each time and
    // names such as call.mp4 can be used again in another test.
    QTemporaryDir m_work;
};

// --- the inline player ------------------------------------------------------------

TEST_F(MediaPlayersTest, a_chunked_video_streams_and_its_registration_goes_at_unload)
{
    const Message video = chunkedVideo(u"v-chunked"_s);
    // Checks the premise: if this video could not be streamed, the checks below would be testing
    // the copy path instead.
    ASSERT_TRUE(state().media().canStream(video));
    InlineVideoPlayer player;
    player.setContactId(kAda);
    player.setMessageId(video.id());
    player.setActive(true);
    // Waiting for either outcome ends the wait at once on a failed load, and the next line then
    // reports the failure itself and not a timeout.
    VELKANI_WAIT_TRUE(player.ready() || player.failed());
    ASSERT_FALSE(player.failed());
    EXPECT_TRUE(player.streaming());
    // Kept in a variable because it is asked for again after unloading, when the player can no
    // longer be relied on to give it.
    const QUrl address = player.source();
    EXPECT_EQ(address.host(), u"127.0.0.1"_s);
    VELKANI_WAIT_TRUE(player.playing());
    EXPECT_EQ(PlaybackArbiter::instance().holder(), &player);
    EXPECT_TRUE(player.temporaryPath().isEmpty());
    EXPECT_EQ(httpStatus(address), 206);

    player.setActive(false);
    EXPECT_FALSE(player.streaming());
    // A 404 means the server still answers but no longer knows this address, so the registration
    // went and not the whole server.
    EXPECT_EQ(httpStatus(address), 404);
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);
    EXPECT_TRUE(tmpEntries().isEmpty());
}

TEST_F(MediaPlayersTest, leaving_mid_load_leaves_no_copy_and_no_registration)
{
    const Message chunked = chunkedVideo(u"v-mid-stream"_s);
    const Message whole = wholeFile(u"v-mid-copy"_s, MediaKind::video, makeVideo(u"w.mp4"_s), u"w.mp4"_s);
    ASSERT_FALSE(state().media().canStream(whole));

    InlineVideoPlayer streamed;
    streamed.setContactId(kAda);
    streamed.setMessageId(chunked.id());
    streamed.setActive(true);
    // Read straight after activation, with no event loop run between. The address must therefore
    // be set by setActive itself, and the player is then left before it can have loaded.
    const QUrl address = streamed.source();
    ASSERT_FALSE(address.isEmpty());
    streamed.setActive(false);
    EXPECT_EQ(httpStatus(address), 404);

    InlineVideoPlayer copied;
    copied.setContactId(kAda);
    copied.setMessageId(whole.id());
    copied.setActive(true);
    // Makes sure the load is still under way. Were the copy already finished, the next line would
    // test an ordinary unload and not leaving mid-load.
    ASSERT_FALSE(copied.ready());
    copied.setActive(false);
    // Leaving does not end the load at once. The folder is checked only when no load is running,
    // because a copy written late by the abandoned load would otherwise be missed.
    VELKANI_WAIT_EQ(copied.loadsInFlight(), 0);
    EXPECT_TRUE(copied.temporaryPath().isEmpty());
    EXPECT_TRUE(tmpEntries().isEmpty()) << tmpEntries().join(u' ').toStdString();

    // Played through, the copy is owned while on screen and gone at unload.
    copied.setActive(true);
    VELKANI_WAIT_TRUE(copied.ready() || copied.failed());
    ASSERT_FALSE(copied.failed());
    EXPECT_TRUE(QFileInfo::exists(copied.temporaryPath()));
    copied.setActive(false);
    EXPECT_TRUE(tmpEntries().isEmpty());
}

TEST_F(MediaPlayersTest, a_video_that_cannot_be_opened_shows_the_broken_sign)
{
    QFile junk(m_work.filePath(u"junk.mp4"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // These bytes are no MP4, yet they are sealed properly below. Unsealing can therefore succeed,
    // and the failure has to come from opening the video.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const Message broken = wholeFile(u"v-junk"_s, MediaKind::video, junk.fileName(), u"junk.mp4"_s);
    InlineVideoPlayer player;
    player.setContactId(kAda);
    player.setMessageId(broken.id());
    player.setActive(true);
    // After the failure the player is still unloaded, to show that a copy made for a broken video
    // is removed as well.
    VELKANI_WAIT_TRUE(player.failed());
    player.setActive(false);
    EXPECT_TRUE(tmpEntries().isEmpty());
}

TEST(VideoEndTest, the_first_end_is_350_ms_early_or_a_wrap_past_half)
{
    // With a length of 30000 the margin starts at 30000 - 350 = 29650, so 29649 is not yet the
    // end. A jump back to 200 counts as a wrap from 20000, which is past the half at 15000, but
    // not from 10000. With length 0 there is neither a margin nor a half to measure against.
    const struct {
        const char* what;
        std::vector<qint64> positions;
        qint64 duration;
        int endsAt; // index of the first position that counts as the end, -1 none
    } cases[] = {
        { "plays up to the margin", { 0, 10000, 29649, 29650 }, 30000, 3 },
        { "wraps from past half", { 0, 20000, 200 }, 30000, 2 },
        { "an early seek back is no wrap", { 0, 10000, 200 }, 30000, -1 },
        { "unknown length", { 0, 5000, 100000 }, 0, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Carries the earlier position from one call to the next, which is what makes a wrap
        // visible. It has to start again at 0 for each case.
        qint64 last = 0;
        int ended = -1;
        // Stops at the first position taken as the end, so `ended` holds that index, or stays -1
        // when there is none.
        for (size_t i = 0; i < c.positions.size() && ended < 0; ++i) {
            if (videoReachedEnd(c.positions[i], c.duration, last))
                ended = int(i);
        }
        EXPECT_EQ(ended, c.endsAt);
    }
}

// --- the full-screen player's own closing -----------------------------------------

TEST_F(MediaPlayersTest, a_view_once_video_closes_after_its_reveal_time_but_never_before_one_play)
{
    ManualClock clock;
    // The limit is 10 s for both cases: one video is longer than it and the other shorter, so each
    // of the two conditions is once the last to be met.
    await(state().messages().setViewOnceRevealSec(10));
    const struct {
        const char* what;
        qint64 lengthMs;
        qint64 closesAtMs;
    } cases[] = {
        // The 10 s are over first: it closes at its first end, 350 ms early.
        { "30 s long", 30000, 29650 },
        // It played once by then: the timer closes it.
        { "4 s long", 4000, 10000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The length goes into the id, so the two cases use different messages, once-30000 and
        // once-4000, in the same chat.
        Message once(u"once-"_s + QString::number(c.lengthMs), false, QString(), 1000);
        once.setMediaKind(MediaKind::video);
        once.setViewOnce(true);
        place(once);
        VideoScreenRule rule;
        rule.setContactId(kAda);
        rule.setMessageId(once.id());
        ASSERT_TRUE(rule.watchesEnd());
        // Attached before start(), so that a close requested during the start would be counted
        // too.
        QSignalSpy closed(&rule, &VideoScreenRule::closeRequested);
        rule.start();
        qint64 elapsed = 0;
        qint64 last = 0;
        qint64 closedAt = -1;
        bool ended = false;
        // The player reports its position every 50 ms, looping.
        while (elapsed < 40000 && closedAt < 0) {
            elapsed += 50;
            clock.advance(50ms);
            // Lets a timer that has just come due deliver its close before the new position is
            // reported.
            QCoreApplication::processEvents();
            // The remainder imitates looping. The 4 s video reaches its margin at 3650 ms, so it
            // has played once long before the timer closes it at 10000. The 30 s video is past the
            // limit at 10000 but reaches its margin only at 29650. Both margins are multiples of
            // the 50 ms step, so they are met exactly.
            if (!ended && videoReachedEnd(elapsed % c.lengthMs, c.lengthMs, last)) {
                ended = true;
                rule.playedOnce();
            }
            // A second round of events, so that a close set off by playedOnce() is recorded at
            // this step and not 50 ms later.
            QCoreApplication::processEvents();
            if (!closed.isEmpty())
                closedAt = elapsed;
        }
        EXPECT_EQ(closedAt, c.closesAtMs);
    }
}

TEST_F(MediaPlayersTest, the_player_screen_closes_at_expiry_and_a_zero_reveal_never_limits)
{
    ManualClock clock;
    await(state().messages().setViewOnceRevealSec(0));
    Message once(u"once-free"_s, false, QString(), 1000);
    once.setMediaKind(MediaKind::video);
    once.setViewOnce(true);
    // The expiry is 60 s ahead on the manual clock. The checks come at 59 s, still open, and at 60
    // s, closed.
    once.setExpiresAt(clock.nowMs() + 60000);
    place(once);
    Message past(u"expired"_s, false, QString(), 1000);
    past.setMediaKind(MediaKind::video);
    past.setExpiresAt(clock.nowMs() - 5);
    place(past);

    VideoScreenRule free;
    free.setContactId(kAda);
    free.setMessageId(once.id());
    QSignalSpy freeClosed(&free, &VideoScreenRule::closeRequested);
    free.start();
    // With a reveal time above zero, one full play is half of what closes the page. Here it must
    // change nothing, which leaves the expiry as the sole reason to close.
    free.playedOnce();
    clock.advance(59s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(freeClosed.isEmpty());
    clock.advance(1s);
    VELKANI_WAIT_EQ(freeClosed.count(), 1);

    VideoScreenRule expired;
    expired.setContactId(kAda);
    expired.setMessageId(past.id());
    QSignalSpy expiredClosed(&expired, &VideoScreenRule::closeRequested);
    expired.start();
    // Time does not move: this expiry already lies 5 ms back, so the close must come without any
    // waiting.
    clock.advance(0ms);
    VELKANI_WAIT_EQ(expiredClosed.count(), 1);
}

// --- the voice-note card ---------------------------------------------------------------

TEST(VoiceDurationTest, minutes_and_two_digit_seconds_without_hours)
{
    // 3725 s is 62 × 60 + 5, so it reads 62:05: the minutes run on past 59 instead of turning into
    // hours.
    const std::pair<qint64, const char*> cases[] = { { 0, "0:00" }, { 65, "1:05" }, { 3725, "62:05" }, { 59, "0:59" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(VoiceNotePlayer::formatDuration(seconds), QString::fromLatin1(text));
}

TEST_F(MediaPlayersTest, a_second_voice_note_pauses_the_first_which_resumes_in_place)
{
    // Six seconds leave room for the pauses and waits below before either note reaches its end.
    const Message first = wholeFile(u"n1"_s, MediaKind::voice, makeVoice(u"a.m4a"_s, 6), u"voice_1.m4a"_s);
    const Message second = wholeFile(u"n2"_s, MediaKind::voice, makeVoice(u"b.m4a"_s, 6), u"voice_2.m4a"_s);
    // Declared outside the block so the path can still be checked after both players are destroyed
    // at its end.
    QString firstCopy;
    {
        VoiceNotePlayer one;
        one.setContactId(kAda);
        one.setMessageId(first.id());
        VoiceNotePlayer two;
        two.setContactId(kAda);
        two.setMessageId(second.id());
        // Both prepare themselves: the notes are here.
        VELKANI_WAIT_TRUE(!one.copyPath().isEmpty() && !two.copyPath().isEmpty());
        VELKANI_WAIT_TRUE(one.duration() > 5000);
        EXPECT_EQ(one.statusText(), u"0:06"_s);

        one.toggle();
        // The first note must be well under way before it is interrupted; close to 0, resuming in
        // place would look the same as starting over.
        VELKANI_WAIT_TRUE(one.playing() && one.position() >= 600);
        two.toggle();
        VELKANI_WAIT_TRUE(two.playing());
        EXPECT_FALSE(one.playing());
        const qint64 pausedAt = one.position();
        EXPECT_GE(pausedAt, 600);
        EXPECT_EQ(PlaybackArbiter::instance().holder(), &two);

        one.toggle();
        VELKANI_WAIT_TRUE(one.playing());
        EXPECT_FALSE(two.playing());
        // Three checks together show a true resume: the position is not below where it paused, it
        // moves on from there, and it stays within 3 s of it, which rules out a jump ahead.
        EXPECT_GE(one.position(), pausedAt);
        VELKANI_WAIT_TRUE(one.position() > pausedAt);
        EXPECT_LT(one.position(), pausedAt + 3000);
        firstCopy = one.copyPath();
        EXPECT_TRUE(QFileInfo::exists(firstCopy));
    }
    // The cards went with their bubbles, and their copies with them.
    EXPECT_FALSE(QFileInfo::exists(firstCopy));
    EXPECT_TRUE(tmpEntries().isEmpty());
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);
}

TEST_F(MediaPlayersTest, the_voice_card_shows_its_length_and_follows_the_theme)
{
    // With VELKANI_SHOT_DIR set (run under Xvfb) the two frames are kept there.
    const Message note = wholeFile(u"n-card"_s, MediaKind::voice, makeVoice(u"c.m4a"_s, 65), u"voice_3.m4a"_s);
    load(kVoiceCard);
    QObject* card = m_window->property("card").value<QObject*>();
    card->setProperty("contactId", kAda);
    card->setProperty("messageId", note.id());
    // Waited for by itself first, because the next line reads a property through the pointer,
    // which is null until the label is visible.
    VELKANI_WAIT_TRUE(visibleNamed(u"voice-note-status"_s) != nullptr);
    VELKANI_WAIT_EQ(visibleNamed(u"voice-note-status"_s)->property("text").toString(), u"1:05"_s);
    ThemeQml* theme = ThemeQml::instance();
    // The theme object is shared by the whole process, so the mode is remembered and set back at
    // the end; later tests would otherwise start in dark.
    const bool wasDark = theme->dark();
    const QByteArray kept = qgetenv("VELKANI_SHOT_DIR");
    auto* cardItem = qobject_cast<QQuickItem*>(card);
    ASSERT_NE(cardItem, nullptr);
    // Both colours start out invalid, which differs from any real colour, so the comparisons hold
    // on the first pass. On the second they require dark to differ from light.
    QColor previous;
    QColor previousCard;
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme->setDark(dark);
        // Lies outside the card, which starts at 20, 16, so this pixel shows the page's own
        // colour.
        const QPoint corner(2, 2);
        // The property can change before the window is redrawn. Waiting until the grabbed pixel
        // matches it makes sure the later grabs show the new theme.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            const QColor page = m_window->property("color").value<QColor>();
            return page != previous && m_window->grabWindow().pixelColor(corner) == page;
        }));
        previous = m_window->property("color").value<QColor>();
        // The card itself is drawn in the theme's card colour, beside its content.
        const QColor cardColour = card->property("color").value<QColor>();
        // Four pixels in from the right edge at half height, given in window coordinates as the
        // grabbed image needs.
        const QPoint inCard = cardItem->mapToScene(QPointF(cardItem->width() - 4, cardItem->height() / 2)).toPoint();
        EXPECT_NE(cardColour, previousCard);
        EXPECT_EQ(m_window->grabWindow().pixelColor(inCard), cardColour);
        previousCard = cardColour;
        if (!kept.isEmpty())
            m_window->grabWindow().save(
                QDir(QString::fromUtf8(kept)).filePath(dark ? u"voice-card-dark.png"_s : u"voice-card-light.png"_s));
    }
    theme->setDark(wasDark);
}

TEST_F(MediaPlayersTest, a_voice_card_in_the_data_tab_shows_the_length_and_plays_the_sealed_note)
{
    const Message note = wholeFile(u"n-data"_s, MediaKind::voice, makeVoice(u"d.m4a"_s, 65), u"voice_4.m4a"_s);
    load(kDataTab);
    QQuickItem* page = shownNamed(m_window->contentItem(), u"files-screen"_s);
    ASSERT_NE(page, nullptr);
    page->property("tabState").value<QObject*>()->setProperty("section", 2);
    VELKANI_WAIT_TRUE(visibleNamed(u"voice-n-data"_s) != nullptr);
    QQuickItem* card = visibleNamed(u"voice-n-data"_s);
    auto* row = card->findChild<SealedAudioRow*>();
    ASSERT_NE(row, nullptr);
    // The length comes from the decrypted header before anything plays.
    VELKANI_WAIT_EQ(row->lengthMs() / 1000, 65);
    EXPECT_EQ(shownNamed(card, u"audio-length"_s)->property("text").toString(), u"1:05"_s);
    EXPECT_FALSE(row->playing());
    EXPECT_TRUE(tmpEntries().isEmpty()) << "measured without a plain copy";
    saveScreenShots(m_window.get(), u"data-voice-cards"_s);

    tapShown("audio-play");
    VELKANI_WAIT_TRUE(row->playing() && row->positionMs() >= 500);
    EXPECT_EQ(tmpEntries().size(), 1) << "played from one plain copy";
    EXPECT_EQ(PlaybackArbiter::instance().holder(), row);
    tapShown("audio-pause");
    VELKANI_WAIT_TRUE(!row->playing());

    // A long press off the button picks the card; while picking, a tap on
    // the button unpicks it instead of playing.
    QObject* tab = page->property("tabState").value<QObject*>();
    // A point near the lower right corner, away from the play button, so the press reaches the
    // card and not the button.
    const QPoint side = card->mapToScene(QPointF(card->width() - 30, card->height() - 16)).toPoint();
    // The button is held down while the wait runs, which gives the long press time to be
    // recognised. Releasing before the title says 1 selected could turn it into a plain tap.
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, side);
    VELKANI_WAIT_EQ(tab->property("selectedTitle").toString(), u"1 selected"_s);
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, side);
    // Picking changes only the marks: the card keeps its player.
    settle();
    // A guarded pointer turns null if the row is destroyed, so the test can look at it again after
    // the next tap without touching freed memory.
    QPointer<SealedAudioRow> picked = visibleNamed(u"voice-n-data"_s)->findChild<SealedAudioRow*>();
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked, row);
    tapShown("audio-play");
    VELKANI_WAIT_TRUE(!tab->property("selecting").toBool());
    // Gives a playback started by mistake time to show up before the checks that nothing plays.
    settle();
    if (picked) {
        EXPECT_FALSE(picked->playing() || picked->busy());
    }
    // Looked up afresh, so the check also covers the row now on screen if ending the selection
    // rebuilt the card.
    auto* shown = visibleNamed(u"voice-n-data"_s)->findChild<SealedAudioRow*>();
    EXPECT_FALSE(shown->playing() || shown->busy());

    // Leaving the tab takes the copy and the claim with it.
    m_window.reset();
    VELKANI_WAIT_TRUE(tmpEntries().isEmpty());
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);
}

TEST_F(MediaPlayersTest, a_note_still_coming_or_gone_says_so_and_cannot_play)
{
    // Has neither a path nor a key and is not marked gone, which is how a note still on its way
    // looks to the player.
    Message coming(u"n-coming"_s, false, QString(), 1000);
    coming.setMediaKind(MediaKind::voice);
    place(coming);
    Message gone(u"n-gone"_s, false, QString(), 1000);
    gone.setMediaKind(MediaKind::voice);
    gone.setMediaGone(true);
    place(gone);
    VoiceNotePlayer waiting;
    waiting.setContactId(kAda);
    waiting.setMessageId(coming.id());
    EXPECT_EQ(waiting.statusText(), u"Voice note"_s);
    waiting.toggle();
    // Lets queued work run, so a start that was merely put off would be caught by the next check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(waiting.playing());
    VoiceNotePlayer lost;
    lost.setContactId(kAda);
    lost.setMessageId(gone.id());
    EXPECT_EQ(lost.statusText(), u"Unavailable · tap to retry"_s);
}

// --- the call recording player ------------------------------------------------------

TEST_F(MediaPlayersTest, a_call_recording_plays_and_its_path_goes_back_when_the_player_goes)
{
    const QString recording = makeVideo(u"call.mp4"_s);
    // Declared before the player because the release callback writes to it by reference, and that
    // callback runs while the player is being destroyed.
    QStringList released;
    auto player = std::make_unique<CallVideoPlayer>();
    player->setLoad([recording]() -> QCoro::Task<std::optional<QString>> { co_return recording; });
    player->setRelease([&](const QString& path) { released.append(path); });
    player->start();
    VELKANI_WAIT_TRUE(player->ready() || player->failed());
    ASSERT_FALSE(player->failed());
    VELKANI_WAIT_TRUE(player->playing());
    EXPECT_EQ(PlaybackArbiter::instance().holder(), player.get());
    // The clip lasts 2 s; the lower bound allows for a container that reports slightly less.
    VELKANI_WAIT_TRUE(player->duration() > 1500);
    player->togglePlay();
    EXPECT_FALSE(player->playing());
    // Pausing must not give the path back: the player still needs the file to go on.
    EXPECT_TRUE(released.isEmpty());

    player.reset();
    EXPECT_EQ(released, QStringList { recording });
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);
    // The player hands the path back and deletes nothing itself. This callback merely records it,
    // so the file is still there.
    EXPECT_TRUE(QFileInfo::exists(recording));

    // No path: the broken sign, and nothing to give back.
    auto empty = std::make_unique<CallVideoPlayer>();
    empty->setLoad([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    empty->setRelease([&](const QString& path) { released.append(path); });
    empty->start();
    VELKANI_WAIT_TRUE(empty->failed());
    empty.reset();
    // Still 1, from the first player: a load that gave no path must not call release.
    EXPECT_EQ(released.size(), 1);
}

TEST_F(MediaPlayersTest, the_call_page_plays_a_copy_disposes_it_and_shows_share_only_when_given)
{
    // Placed in the store's tmp folder on purpose. The page deletes a recording from there when it
    // closes, but leaves one from elsewhere alone, as the last part of this test shows.
    const QString copy = *VelkaniStorage::instance().dirFor(u"tmp"_s) + u"/call-copy.mp4"_s;
    ASSERT_TRUE(QFile::copy(makeVideo(u"call.mp4"_s), copy));
    load(kCallPlayer);
    const int width = m_window->width();

    const QVariantMap played { { u"title"_s, u"Call with Ada"_s }, { u"path"_s, copy } };
    QMetaObject::invokeMethod(m_window.get(), "openPlayer", Q_ARG(QVariant, played));
    VELKANI_WAIT_TRUE(visibleNamed(u"call-video-output"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"call-video-loading"_s), nullptr);
    EXPECT_NE(visibleNamed(u"call-playback-bar"_s), nullptr);
    EXPECT_NE(visibleNamed(u"call-video-close"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"call-video-share"_s), nullptr);
    QQuickItem* title = visibleNamed(u"call-video-title"_s);
    ASSERT_NE(title, nullptr);
    // The window is 480 wide, so the title gets 480 - 16 - 64 = 400 px while there is no share
    // button.
    EXPECT_EQ(title->width(), width - 16 - 64);
    QObject* player = visibleNamed(u"call-video-player"_s)->property("player").value<QObject*>();
    VELKANI_WAIT_TRUE(player->property("playing").toBool());
    // A tap during the push animation could miss its target, so the stack has to come to rest
    // first.
    VELKANI_WAIT_TRUE(!stackBusy());
    // A tap on the picture itself pauses, not just one on the bar.
    tapShown("call-video-output");
    VELKANI_WAIT_TRUE(!player->property("playing").toBool());

    tapShown("call-video-close");
    VELKANI_WAIT_EQ(depth(), 1);
    VELKANI_WAIT_TRUE(!QFileInfo::exists(copy));
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);

    // A file that is not there: the broken sign; the share disc when given.
    const QString missing = m_work.filePath(u"missing.mp4"_s);
    const QVariantMap broken { { u"title"_s, u"Call with Ada"_s }, { u"path"_s, missing } };
    QMetaObject::invokeMethod(m_window.get(), "openSharing", Q_ARG(QVariant, broken));
    VELKANI_WAIT_TRUE(visibleNamed(u"call-video-broken"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"call-video-loading"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"call-playback-bar"_s), nullptr);
    ASSERT_NE(visibleNamed(u"call-video-share"_s), nullptr);
    // The share button takes another 56 px from the title: 480 - 16 - 120 = 344.
    EXPECT_EQ(visibleNamed(u"call-video-title"_s)->width(), width - 16 - 120);
    VELKANI_WAIT_TRUE(!stackBusy());
    tapShown("call-video-share");
    VELKANI_WAIT_EQ(m_window->property("shared").toInt(), 1);
    tapShown("call-video-close");
    VELKANI_WAIT_EQ(depth(), 1);

    // A recording outside the temporary folder is played but never deleted.
    const QString kept = makeVideo(u"kept.mp4"_s);
    const QVariantMap outside { { u"path"_s, kept } };
    QMetaObject::invokeMethod(m_window.get(), "openPlayer", Q_ARG(QVariant, outside));
    VELKANI_WAIT_TRUE(visibleNamed(u"call-video-output"_s) != nullptr);
    VELKANI_WAIT_TRUE(!stackBusy());
    tapShown("call-video-close");
    VELKANI_WAIT_EQ(depth(), 1);
    // Nothing signals that a deletion did not happen, so a wrong one is given time to occur before
    // the file is looked for.
    settle();
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(MediaPlayersTest, the_bar_offers_a_replay_near_the_end_and_reads_0_00_twice_without_a_duration)
{
    // Part seconds are cut off and not rounded: 59'999 ms still reads 0:59. Minutes run past an
    // hour, as 4'503 s is 75 × 60 + 3.
    EXPECT_EQ(CallVideoPlayer::clock(0), u"0:00"_s);
    EXPECT_EQ(CallVideoPlayer::clock(59'999), u"0:59"_s);
    EXPECT_EQ(CallVideoPlayer::clock(60'000), u"1:00"_s);
    EXPECT_EQ(CallVideoPlayer::clock(4'503'000), u"75:03"_s);

    load(kCallPlayer);
    const QString copy = *VelkaniStorage::instance().dirFor(u"tmp"_s) + u"/bar-copy.mp4"_s;
    ASSERT_TRUE(QFile::copy(makeVideo(u"bar.mp4"_s), copy));
    const QVariantMap played { { u"path"_s, copy } };
    QMetaObject::invokeMethod(m_window.get(), "openPlayer", Q_ARG(QVariant, played));
    VELKANI_WAIT_TRUE(visibleNamed(u"call-playback-bar"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"call-playback-bar"_s)->height(), 72);
    auto* player = visibleNamed(u"call-video-player"_s)->property("player").value<CallVideoPlayer*>();
    ASSERT_NE(player, nullptr);
    // The duration has to be known before the seek below, which counts back 150 ms from it.
    VELKANI_WAIT_TRUE(player->playing() && player->duration() > 500);
    EXPECT_TRUE(visibleNamed(u"call-playback-seek"_s)->isEnabled());
    // Paused before the seek, so ended() must come from a position near the end and not from
    // playing on to it.
    player->togglePlay();
    player->seek(player->duration() - 150);
    VELKANI_WAIT_TRUE(player->ended());
    // Takes the first direct child of the toggle that has a `name` property and returns its value
    // as the icon's name, or an empty string if there is none. The toggle is looked up on each
    // call, so this also works on the window loaded later.
    const auto toggleIcon = [this] {
        QQuickItem* toggle = visibleNamed(u"call-playback-toggle"_s);
        for (QQuickItem* child : toggle->childItems())
            if (child->property("name").isValid())
                return child->property("name").toString();
        return QString();
    };
    VELKANI_WAIT_EQ(toggleIcon(), u"replay"_s);
    VELKANI_WAIT_TRUE(!stackBusy());
    tapShown("call-playback-toggle");
    VELKANI_WAIT_TRUE(player->playing());
    // The seek had stopped near 1850 ms of a 2 s clip, so a position below 1000 shows a restart
    // and not a resume.
    EXPECT_LT(player->position(), 1'000) << "from 0:00 again";
    EXPECT_EQ(toggleIcon(), u"pause"_s);
    tapShown("call-video-close");
    VELKANI_WAIT_EQ(depth(), 1);

    // Without a duration both clocks read 0:00 and the slider is off.
    load(R"(
        import QtQuick
        import Velkani.Screens
        Window { width: 480; height: 100; CallPlaybackBar { width: parent.width } })");
    settle();
    EXPECT_EQ(visibleNamed(u"call-playback-position"_s)->property("text").toString(), u"0:00"_s);
    EXPECT_EQ(visibleNamed(u"call-playback-length"_s)->property("text").toString(), u"0:00"_s);
    EXPECT_FALSE(visibleNamed(u"call-playback-seek"_s)->isEnabled());
    EXPECT_EQ(toggleIcon(), u"play"_s);
}

} // namespace
} // namespace velkani::test
