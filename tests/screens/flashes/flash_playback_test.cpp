// A contact's video and audio Flashes played by the viewer's media item on
// Qt Multimedia's GStreamer backend into a private PulseAudio null sink: the
// sealed blob comes from the local relay, the clip and the tone are made by
// ffmpeg at test time. Each plays to its end and says so once; its plain copy
// goes with the item, also when the item goes while the copy is still being
// made; a second audio item takes the playback turn from the first.

#include "app/crypto/media/media_seal.h"
#include "app/data/velkani_storage.h"
#include "app/l10n/playback_arbiter.h"
#include "app/models/story_item.h"
#include "app/net/relay/relay_api.h"
#include "app/screens/flashes/story_media.h"
#include "app/state/app_scope.h"
#include "app/state/inbound/inbound_family.h"
#include "tests/screens/ffmpeg_media.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/sound_server.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The sound server of this test binary, started once before any audio is used.
std::unique_ptr<SoundServer> server;

struct Played {
    qint64 lastPosition = -1;
    qint64 total = -1;
};

class FlashPlaybackTest : public SendRoadTest {
protected:
    static void SetUpTestSuite()
    {
        server
            = SoundServer::forMultimedia(u"load-module module-null-sink sink_name=quiet\nset-default-sink quiet\n"_s);
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        if (!server)
            VELKANI_SKIP_OR_FAIL("pulseaudio is needed for a private sound server");
        if (!ffmpegInstalled())
            VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the clip and the tone");
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        AppScope::instance().setState(&state());
    }
    void TearDown() override
    {
        AppScope::instance().release(&state());
        SendRoadTest::TearDown();
    }

    // A contact's Flash of `kind` holding the file `path`, sealed at the relay.
    QString receiveMedia(const char* kind, const QString& path, const char* id)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const SealedMedia sealed = await(MediaCrypto::seal(file.readAll()));
        const QString blobId
            = await(RelayApi(relay().mainUrl())
                        .uploadBlob(*stored(u"velkani.token"_s), u"application/octet-stream"_s, sealed.blob));
        await(state().inbound().incomingStory().handle(m_peer.id,
            Json { { "kind", kind }, { "blobId", blobId }, { "key", sealed.keyB64 },
                { "ct", std::string(kind) == "audio" ? "audio/mp4" : "video/mp4" }, { "id", id },
                { "ts", m_clock.nowMs() }, { "exp", m_clock.nowMs() + 86'400'000 } }));
        return QString::fromUtf8(id);
    }
    // The item as the viewer's page makes it: its inputs set, then completed.
    std::unique_ptr<StoryMediaPlayer> player(const QString& id, bool video, Played* played = nullptr)
    {
        auto p = std::make_unique<StoryMediaPlayer>();
        p->setAuthor(m_peer.id);
        p->setStoryId(id);
        p->setVideo(video);
        if (played)
            QObject::connect(p.get(), &StoryMediaPlayer::tick, p.get(), [played](qint64 position, qint64 total) {
                played->lastPosition = position;
                played->total = total;
            });
        p->componentComplete();
        return p;
    }
    QStringList plainCopies() const
    {
        return QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList({ u"story_*"_s }, QDir::Files, QDir::Name);
    }

    QTemporaryDir m_made;
};

TEST_F(FlashPlaybackTest, a_clip_and_an_audio_flash_play_to_their_end_once_and_take_their_copies_with_them)
{
    const QString clip = m_made.filePath(u"clip.mp4"_s);
    const QString tone = m_made.filePath(u"tone.m4a"_s);
    ASSERT_TRUE(makeTestVideo(clip));
    ASSERT_TRUE(makeTestTone(tone, 2));
    const struct {
        const char* kind;
        QString id;
    } rows[] = {
        { "video", receiveMedia("video", clip, "00000000000000c1") },
        { "audio", receiveMedia("audio", tone, "00000000000000a1") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        Played played;
        std::unique_ptr<StoryMediaPlayer> p = player(row.id, std::string(row.kind) == "video", &played);
        QSignalSpy done(p.get(), &StoryMediaPlayer::done);
        ASSERT_TRUE(waitUntil([&] { return done.count() > 0 || p->failed(); }, 20s));
        ASSERT_FALSE(p->failed());
        EXPECT_TRUE(p->ready());
        EXPECT_NEAR(double(played.total), 2000.0, 150.0) << "the length the bar follows";
        EXPECT_GT(played.lastPosition, 1000) << "the position followed playback";
        EXPECT_TRUE(QFile::exists(p->copyPath()));
        EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr) << "the turn went back at the end";
        // Nothing more comes once it has ended.
        QTest::qWait(600);
        EXPECT_EQ(done.count(), 1);

        const QString copy = p->copyPath();
        p.reset();
        EXPECT_FALSE(QFile::exists(copy));
    }
    EXPECT_TRUE(plainCopies().isEmpty());
}

TEST_F(FlashPlaybackTest, an_item_that_goes_while_its_copy_is_made_hands_the_copy_back)
{
    const QString tone = m_made.filePath(u"tone.m4a"_s);
    ASSERT_TRUE(makeTestTone(tone, 2));
    const QString id = receiveMedia("audio", tone, "00000000000000a2");
    const QString sealedCopy = *VelkaniStorage::instance().dirFor(u"tmp") + u"/storyc_"_s + id + u".enc"_s;
    ASSERT_FALSE(QFile::exists(sealedCopy));

    player(id, false).reset();
    // The download ends after the item went: the sealed download is kept for
    // the next viewing, the opened copy is deleted as soon as it is made.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(sealedCopy); }, 10s));
    QTest::qWait(300);
    EXPECT_TRUE(plainCopies().isEmpty()) << plainCopies().join(u", "_s).toStdString();
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);
}

TEST_F(FlashPlaybackTest, a_second_audio_item_stops_the_first_and_a_gone_item_is_never_stopped_again)
{
    const QString tone = m_made.filePath(u"tone.m4a"_s);
    ASSERT_TRUE(makeTestTone(tone, 4));
    const QString first = receiveMedia("audio", tone, "00000000000000a3");
    const QString second = receiveMedia("audio", tone, "00000000000000a4");

    Played one;
    std::unique_ptr<StoryMediaPlayer> a = player(first, false, &one);
    ASSERT_TRUE(waitUntil([&] { return one.lastPosition > 200; }, 20s));
    ASSERT_EQ(PlaybackArbiter::instance().holder(), a.get());

    Played two;
    std::unique_ptr<StoryMediaPlayer> b = player(second, false, &two);
    ASSERT_TRUE(waitUntil([&] { return two.lastPosition > 200; }, 20s));
    EXPECT_EQ(PlaybackArbiter::instance().holder(), b.get());
    const qint64 stoppedAt = one.lastPosition;
    QTest::qWait(700);
    EXPECT_LE(one.lastPosition, stoppedAt + 100) << "the first stopped when the second took the turn";
    EXPECT_GT(two.lastPosition, 600) << "the second plays on";

    // The holder goes while it plays; a claim elsewhere then stops nobody.
    b.reset();
    EXPECT_EQ(PlaybackArbiter::instance().holder(), nullptr);
    int stops = 0;
    int other = 0;
    PlaybackArbiter::instance().claim("voice", &other, [&] { ++stops; });
    EXPECT_EQ(PlaybackArbiter::instance().holder(), &other);
    PlaybackArbiter::instance().release(&other);
    EXPECT_EQ(stops, 0);
}

} // namespace
} // namespace velkani::test
