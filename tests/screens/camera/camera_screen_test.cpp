// The camera screen over the stand-in cameras the app offers when the
// deployment asks for test sources (real GStreamer pipelines over test
// patterns): which camera opens and where a switch goes, photos, clips on
// the manual clock with their limit and the 400 ms rule, the review with
// the one-time switch, discarding, and the trim bar over the host's real
// video channel (ffmpeg), whose cut is checked with ffprobe.

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/screens/camera/camera_capture_controller.h"
#include "app/screens/camera/camera_capture_policy.h"
#include "app/screens/camera/camera_routes.h"
#include "app/screens/camera/trim_bar_model.h"
#include "channels/binary_messenger.h"
#include "host/video_channel.h"
#include "tests/screens/ffmpeg_media.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

TEST(CameraCapturePolicy, cameras_open_and_switch_by_the_way_they_face)
{
    using enum LensDirection;
    const QList<LensDirection> three { front, back, external };
    EXPECT_EQ(CameraCapturePolicy::primaryCameraIndex(three, back), 1);
    EXPECT_EQ(CameraCapturePolicy::primaryCameraIndex({ external }, front), -1);
    const struct {
        QList<LensDirection> cameras;
        int current, target;
    } flips[] = {
        { three, 0, 1 },
        { three, 1, 0 },
        { three, 2, 0 },
        { { front, front, front }, 1, 2 },
        { { front, front, front }, 2, 0 },
        { { back, back }, 1, 0 },
        { { external }, 0, 0 },
        { three, 5, 5 },
    };
    for (const auto& c : flips)
        EXPECT_EQ(CameraCapturePolicy::flipTargetIndex(c.cameras, c.current), c.target) << c.current;
    EXPECT_EQ(CameraCapturePolicy::captureButtonSize(200), 40);
    EXPECT_EQ(CameraCapturePolicy::captureButtonSize(356), 60);
    EXPECT_EQ(CameraCapturePolicy::captureButtonSize(1200), 72);
}

TEST(CameraCaptureRules, the_pill_the_limit_and_the_trim_threshold)
{
    EXPECT_EQ(CameraCaptureController::recPillText(5'400, 3'600'000), u"0:05 · 59:55 left"_s);
    EXPECT_EQ(CameraCaptureController::recPillText(61'000, 60'000), u"1:01 · 0:00 left"_s);
    EXPECT_EQ(CameraCaptureController::recPillText(3'725'000, std::nullopt), u"62:05"_s);
    EXPECT_EQ(CameraCaptureController::videoLimit(true), 3600s);
    EXPECT_EQ(CameraCaptureController::videoLimit(false), 60s);
    EXPECT_FALSE(CameraCaptureController::wantsTrim(4000, 250, 3750));
    EXPECT_TRUE(CameraCaptureController::wantsTrim(4000, 251, 4000));
    EXPECT_TRUE(CameraCaptureController::wantsTrim(4000, 0, 3749));
    EXPECT_FALSE(CameraCaptureController::wantsTrim(0, 900, 0)) << "no length, no trim";
}

TEST(TrimBar, handles_keep_their_gap_and_stay_on_the_track)
{
    EXPECT_DOUBLE_EQ(TrimBarModel::minGapFor(1500), 0.5);
    EXPECT_DOUBLE_EQ(TrimBarModel::minGapFor(100'000), 0.02);
    EXPECT_DOUBLE_EQ(TrimBarModel::minGapFor(0), 0.05);
    TrimBarModel bar;
    bar.setProperty("lengthMs", 1500);
    bar.setProperty("trackWidth", 200.0);
    QSignalSpy ranges(&bar, &TrimBarModel::rangeChanged);
    QSignalSpy seeks(&bar, &TrimBarModel::seekWanted);
    bar.dragStart(500); // far past the end handle
    EXPECT_DOUBLE_EQ(bar.start(), 0.5);
    EXPECT_EQ(ranges.takeLast(), (QList<QVariant> { 750, 1500 }));
    EXPECT_EQ(seeks.takeLast().at(0).toInt(), 750);
    bar.dragEnd(-500); // back past the start handle
    EXPECT_DOUBLE_EQ(bar.end(), 1.0);
    bar.dragStart(-300);
    bar.dragEnd(-500);
    EXPECT_DOUBLE_EQ(bar.end(), 0.5);
    bar.dragEnd(1000); // past the right edge
    EXPECT_DOUBLE_EQ(bar.end(), 1.0);
}

constexpr char kWindow[] = R"(
    import QtQuick
    Window {
        width: 480; height: 800
        Item { objectName: "host"; anchors.fill: parent }
    })";

using Answer = std::optional<std::optional<QVariantMap>>;

// Opens the camera screen and keeps what it closes with; `out` is shared,
// since a screen left open goes with the window after the test.
QCoro::Task<> openCamera(QQuickItem* host, CameraCaptureInputs inputs, std::shared_ptr<Answer> out)
{
    auto asking = showCameraCapture(host, std::move(inputs));
    *out = co_await std::move(asking);
}

size_t logged(QStringView action, const Json& data = nullptr)
{
    size_t n = 0;
    for (const DiagEvent& e : EventLog::instance().events())
        if (e.cat == u"media" && e.action == action && (data.is_null() || (e.data && *e.data == data)))
            ++n;
    return n;
}

// The length of a video in ms by ffprobe; -1 when it cannot tell.
int probedMs(const QString& path)
{
    QProcess probe;
    probe.start(u"ffprobe"_s,
        { u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration:stream=codec_name"_s, u"-of"_s, u"default=nw=1"_s,
            path });
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return -1;
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(u"duration="_s))
            return int(line.mid(9).toDouble() * 1000);
    return -1;
}

class CameraScreenTest : public ScreenTest {
protected:
    CameraScreenTest()
    {
        VelkaniStorage::instance().init();
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_TEST_CAMERAS", "front,back");
    }
    ~CameraScreenTest() override
    {
        m_window.reset();
        qunsetenv("VELKANI_MEDIA_SOURCES");
        qunsetenv("VELKANI_TEST_CAMERAS");
        VelkaniStorage::instance().reset();
    }

    CameraCaptureController* open(CameraCaptureInputs inputs = {})
    {
        if (!m_window)
            load(kWindow);
        m_answered->reset();
        openCamera(find("host"), std::move(inputs), m_answered);
        CameraCaptureController* camera = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (camera = m_window->findChild<CameraCaptureController*>()) != nullptr; }));
        if (!camera)
            throw std::runtime_error("the camera screen did not open");
        return camera;
    }
    CameraCaptureController* openLive(CameraCaptureInputs inputs = {})
    {
        CameraCaptureController* camera = open(std::move(inputs));
        if (!camera)
            throw std::runtime_error("the camera screen did not open");
        EXPECT_TRUE(waitUntil([&] { return camera->cameraReady() || !camera->errorText().isEmpty(); }));
        EXPECT_TRUE(camera->cameraReady()) << camera->errorText().toStdString();
        return camera;
    }
    void tapOn(const char* name)
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        ASSERT_TRUE(item) << name;
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void pressEscape()
    {
        // Keys go to the active window (a window system without a window
        // manager activates none by itself).
        m_window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    }
    // Records a clip of `clock` time after `realMs` of real frames.
    void recordClip(CameraCaptureController* camera, std::chrono::milliseconds clock, int realMs)
    {
        tapOn("camera-video-btn");
        EXPECT_TRUE(waitUntil([&] { return camera->recording(); }));
        QTest::qWait(realMs);
        m_clock.advance(clock);
        tapOn("camera-video-btn");
        EXPECT_TRUE(waitUntil([&] { return !camera->recording() && !camera->camera()->recordingVideo(); }));
    }

    ManualClock m_clock;
    std::shared_ptr<Answer> m_answered = std::make_shared<Answer>();
    Answer& m_answer = *m_answered;
};

TEST_F(CameraScreenTest, the_front_camera_opens_first_when_asked_and_switches_to_the_back)
{
    CameraCaptureController* camera = openLive();
    EXPECT_EQ(camera->cameraIndex(), 1) << "the back camera by default";
    runAnimationsFor(300);
    saveScreenShots(m_window.get(), u"camera-live"_s);
    tapOn("camera-close-btn");
    VELKANI_WAIT_TRUE(m_answer.has_value());
    EXPECT_FALSE(*m_answer) << "closed without a result";

    qputenv("VELKANI_TEST_CAMERAS", "front,back,external");
    camera = openLive({ true, {}, {} });
    EXPECT_EQ(camera->cameraIndex(), 0);
    ASSERT_TRUE(visibleNamed(u"camera-flip-btn"_s));
    tapOn("camera-flip-btn");
    VELKANI_WAIT_TRUE(!camera->busy() && camera->cameraIndex() == 1 && camera->cameraReady());
    pressEscape();
    VELKANI_WAIT_TRUE(m_answer.has_value());

    // Only an external camera: it opens, and one camera shows no switch.
    qputenv("VELKANI_TEST_CAMERAS", "external");
    camera = openLive({ true, {}, {} });
    EXPECT_EQ(camera->cameraIndex(), 0);
    EXPECT_FALSE(visibleNamed(u"camera-flip-btn"_s));
}

TEST_F(CameraScreenTest, without_a_working_camera_the_screen_says_why_and_closes_with_nothing)
{
    const struct {
        const char* cameras;
        QString text;
    } cases[] = {
        { "", u"No camera available"_s },
        { "external:/dev/velkani-no-such-camera", u"Could not start the camera"_s },
    };
    for (const auto& c : cases) {
        qputenv("VELKANI_TEST_CAMERAS", c.cameras);
        open();
        VELKANI_WAIT_TRUE(visibleNamed(u"camera-error-text"_s));
        EXPECT_EQ(visibleNamed(u"camera-error-text"_s)->property("text").toString(), c.text);
        EXPECT_FALSE(visibleNamed(u"camera-photo-btn"_s));
        tapOn("camera-error-close");
        VELKANI_WAIT_TRUE(m_answer.has_value());
        EXPECT_FALSE(*m_answer);
    }
}

TEST_F(CameraScreenTest, a_photo_is_reviewed_and_sent_with_one_time_or_discarded_and_deleted)
{
    CameraCaptureController* camera = openLive();
    tapOn("camera-photo-btn");
    VELKANI_WAIT_TRUE(visibleNamed(u"camera-review-photo"_s));
    const QString first = camera->reviewFile();
    EXPECT_EQ(QImage(first).size(), QSize(1280, 720)) << "a real frame of the camera";
    saveScreenShots(m_window.get(), u"camera-photo-review"_s);
    tapOn("camera-review-one-time");
    EXPECT_TRUE(camera->oneTime());
    tapOn("camera-review-close");
    VELKANI_WAIT_TRUE(!camera->reviewing() && visibleNamed(u"camera-photo-btn"_s));
    EXPECT_FALSE(QFile::exists(first)) << "a discarded capture goes";
    EXPECT_FALSE(camera->oneTime()) << "discard turns one-time off";

    tapOn("camera-photo-btn");
    VELKANI_WAIT_TRUE(visibleNamed(u"camera-review-photo"_s));
    tapOn("camera-review-one-time");
    const size_t sends = logged(u"cam_send", Json { { "video", false }, { "vo", true } });
    tapOn("camera-review-send");
    VELKANI_WAIT_TRUE(m_answer.has_value());
    ASSERT_TRUE(*m_answer);
    const QVariantMap result = **m_answer;
    EXPECT_EQ(result.value(u"isVideo"_s), false);
    EXPECT_EQ(result.value(u"viewOnce"_s), true);
    EXPECT_TRUE(QFile::exists(result.value(u"path"_s).toString()));
    EXPECT_EQ(logged(u"cam_send", Json { { "video", false }, { "vo", true } }), sends + 1);
    QFile::remove(result.value(u"path"_s).toString());
}

TEST_F(CameraScreenTest, in_face_mode_there_is_no_video_and_the_photo_returns_at_once)
{
    qputenv("VELKANI_TEST_CAMERAS", "back,front");
    CameraCaptureController* camera = openLive({ true, u"Your face for reactions\nLook at the camera"_s, {} });
    EXPECT_EQ(camera->cameraIndex(), 1) << "the front camera";
    EXPECT_TRUE(visibleNamed(u"camera-prompt"_s));
    EXPECT_FALSE(visibleNamed(u"camera-video-btn"_s));
    camera->toggleVideo();
    EXPECT_FALSE(camera->recording());
    tapOn("camera-photo-btn");
    VELKANI_WAIT_TRUE(m_answer.has_value());
    ASSERT_TRUE(*m_answer);
    EXPECT_EQ((**m_answer).value(u"isVideo"_s), false);
    EXPECT_EQ((**m_answer).value(u"viewOnce"_s), false);
    EXPECT_EQ((**m_answer).size(), 3);
    QFile::remove((**m_answer).value(u"path"_s).toString());
}

TEST_F(CameraScreenTest, recording_keeps_its_limit_and_holds_close_and_escape)
{
    CameraCaptureController* camera = openLive();
    tapOn("camera-video-btn");
    VELKANI_WAIT_TRUE(camera->recording());
    m_clock.advance(5s);
    VELKANI_WAIT_TRUE(visibleNamed(u"camera-rec-pill"_s));
    EXPECT_EQ(visibleNamed(u"camera-rec-pill-text"_s)->property("text").toString(), u"0:05 · 59:55 left"_s);
    tapOn("camera-close-btn");
    pressEscape();
    drainEvents();
    EXPECT_FALSE(m_answer.has_value()) << "close and Escape do nothing while recording";
    EXPECT_TRUE(camera->recording());
    QTest::qWait(1200);
    m_clock.advance(3595s);
    VELKANI_WAIT_TRUE(!camera->recording());
    VELKANI_WAIT_TRUE(camera->reviewing());
    EXPECT_TRUE(camera->reviewIsVideo());
    EXPECT_EQ(logged(u"cam_video_stop", Json { { "ms", 3'600'000 } }), 1U) << "stopped by its limit";
    tapOn("camera-review-close");
    VELKANI_WAIT_TRUE(!camera->reviewing());
}

TEST_F(CameraScreenTest, without_a_state_the_limit_is_a_minute)
{
    AppScope::instance().release(&state());
    CameraCaptureController* camera = openLive();
    tapOn("camera-video-btn");
    VELKANI_WAIT_TRUE(camera->recording());
    EXPECT_EQ(camera->pillText(), u"0:00 · 1:00 left"_s);
    QTest::qWait(600);
    m_clock.advance(60s);
    VELKANI_WAIT_TRUE(camera->reviewing());
    AppScope::instance().setState(&state());
}

TEST_F(CameraScreenTest, a_clip_under_400_ms_is_deleted_and_one_of_400_ms_is_reviewed)
{
    CameraCaptureController* camera = openLive();
    const QDir captures(*VelkaniStorage::instance().dirFor(u"tmp"));
    const auto clips = [&] { return captures.entryList({ u"clip_*.mp4"_s }, QDir::Files); };
    const QStringList before = clips();
    recordClip(camera, 399ms, 500);
    drainEvents();
    EXPECT_FALSE(camera->reviewing());
    EXPECT_EQ(clips(), before) << "the short clip is deleted";
    recordClip(camera, 400ms, 1500);
    VELKANI_WAIT_TRUE(camera->reviewing());
    EXPECT_TRUE(camera->reviewIsVideo());
    VELKANI_WAIT_TRUE(camera->hasReviewPlayer()) << "the camera's clip plays";
    EXPECT_GT(probedMs(camera->reviewFile()), 500) << "an MP4 of the frames recorded";
    const QString clip = camera->reviewFile();
    tapOn("camera-review-close");
    VELKANI_WAIT_TRUE(!camera->reviewing());
    EXPECT_FALSE(QFile::exists(clip));
}

TEST_F(CameraScreenTest, the_trim_bar_shows_host_frames_and_send_cuts_through_the_host)
{
    if (!ffmpegInstalled())
        VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test video");
    channels::ChannelPipe pipe;
    const host::VideoChannel channel(pipe.hostEnd());
    state().setHostMessenger(&pipe.appEnd());
    const QString picked = m_home.filePath(u"picked.mp4"_s);
    ASSERT_TRUE(runFfmpeg({ u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x240:rate=25"_s, u"-t"_s, u"4"_s, u"-g"_s,
        u"25"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:v"_s, u"libx264"_s, picked }));

    CameraCaptureController* camera = open({ false, {}, picked });
    VELKANI_WAIT_TRUE(camera->hasReviewPlayer());
    EXPECT_NEAR(camera->lengthMs(), 4000, 100);
    VELKANI_WAIT_TRUE(find("camera-trim-bar"));
    auto* bar = find("camera-trim-bar")->property("trimModel").value<TrimBarModel*>();
    ASSERT_TRUE(bar);
    VELKANI_WAIT_EQ(bar->frames().size(), 10);
    const QStringList frames = bar->frames();
    for (const QString& frame : frames)
        EXPECT_FALSE(QImage(frame).isNull()) << frame.toStdString();
    runAnimationsFor(300);
    saveScreenShots(m_window.get(), u"camera-video-review"_s);
    const double track = find("camera-trim-bar")->width() - 18;
    bar->dragStart(track * 0.25);
    bar->dragEnd(-track * 0.25);
    EXPECT_NEAR(camera->trimStartMs(), 1000, 20);
    EXPECT_NEAR(camera->trimEndMs(), 3000, 20);
    const int kept = camera->trimEndMs() - camera->trimStartMs();
    const Json trimmed { { "was", camera->lengthMs() }, { "ms", kept } };
    tapOn("camera-review-send");
    VELKANI_WAIT_TRUE(m_answer.has_value());
    ASSERT_TRUE(*m_answer);
    const QString cut = (**m_answer).value(u"path"_s).toString();
    EXPECT_NE(cut, picked);
    EXPECT_TRUE(cut.endsWith(u".mp4"_s));
    EXPECT_NEAR(probedMs(cut), kept, 300) << "a shorter MP4";
    EXPECT_TRUE(QFile::exists(picked)) << "the caller's file is theirs";
    EXPECT_EQ(logged(u"cam_trim", trimmed), 1U);
    QFile::remove(cut);
    m_window.reset();
    for (const QString& frame : frames)
        EXPECT_FALSE(QFile::exists(frame)) << "the bar's frames go with it";
    state().setHostMessenger(nullptr);
}

TEST_F(CameraScreenTest, a_failed_trim_sends_the_original_and_an_unplayable_video_has_no_bar)
{
    if (!ffmpegInstalled())
        VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test video");
    const QString picked = m_home.filePath(u"picked.mp4"_s);
    ASSERT_TRUE(makeTestVideo(picked));
    // No host answers the video channel: the cut fails.
    CameraCaptureController* camera = open({ false, {}, picked });
    VELKANI_WAIT_TRUE(camera->hasReviewPlayer());
    camera->setTrim(600, camera->lengthMs());
    tapOn("camera-review-send");
    VELKANI_WAIT_TRUE(m_answer.has_value());
    ASSERT_TRUE(*m_answer);
    EXPECT_EQ((**m_answer).value(u"path"_s).toString(), picked);
    EXPECT_EQ((**m_answer).value(u"isVideo"_s), true);

    const QString broken = m_home.filePath(u"broken.mp4"_s);
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video at all");
    file.close();
    camera = open({ false, {}, broken });
    VELKANI_WAIT_TRUE(visibleNamed(u"camera-review-no-preview"_s));
    EXPECT_FALSE(find("camera-trim-bar"));
    tapOn("camera-review-close");
    VELKANI_WAIT_TRUE(m_answer.has_value());
    EXPECT_FALSE(*m_answer) << "discarding a review path closes with nothing";
    EXPECT_TRUE(QFile::exists(broken));
}

} // namespace
} // namespace velkani::test
