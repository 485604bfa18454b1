// The camera page: which camera it opens, the rules of a clip fed by the
// recorder's state changes on the manual clock (the length limit, the
// result, the files a short, failed or abandoned clip leaves behind), and
// the page itself on a machine without a camera.

#include "app/diag/event_log.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/attach/camera_capture.h"
#include "app/screens/conversation/attach/camera_policy.h"
#include "app/screens/conversation/attach/clip_recording.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QCameraDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// `primaryCameraIndex` gives the first camera facing the wanted way, or -1. `cameraToOpen` falls
// back to index 0 when there is none, and gives -1 only for an empty list. So with back, external,
// back the first back camera, 0, wins over 2, and a lone external camera is opened as 0 although
// its primary index is -1.
TEST(CameraPolicy, the_first_camera_facing_the_wanted_way_opens_else_the_first_of_all)
{
    using enum LensDirection;
    struct Case {
        QList<LensDirection> cameras;
        LensDirection wanted;
        int primary, opened;
    };
    const QList<Case> cases {
        { { front, back, external }, back, 1, 1 },
        { { front, back, external }, front, 0, 0 },
        { { back, external, back }, back, 0, 0 },
        { { external }, back, -1, 0 },
        { {}, back, -1, -1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(primaryCameraIndex(c.cameras, c.wanted), c.primary);
        EXPECT_EQ(cameraToOpen(c.cameras, c.wanted), c.opened);
    }
}

// Elapsed time is cut to whole seconds, and the rest is what makes the two add up to the limit:
// 5'400 ms reads 0:05 and leaves 59:55 of an hour, not the 59:54 that cutting 3'594'600 ms would
// give. Past the limit the rest stays at 0:00. Minutes do not turn into hours, so 3'725 seconds
// read 62:05.
TEST(ClipText, the_pill_reads_the_elapsed_time_and_what_is_left_of_the_limit)
{
    const struct {
        qint64 elapsedMs;
        std::optional<qint64> limitMs;
        const char* text;
    } cases[] = {
        { 5'400, 3'600'000, "0:05 · 59:55 left" },
        { 61'000, 60'000, "1:01 · 0:00 left" },
        { 999, std::nullopt, "0:00" },
        { 3'725'000, std::nullopt, "62:05" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipRecording::pillTextOf(c.elapsedMs, c.limitMs), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(ClipRecording::fileFor(u"/s"_s, 17, u"mp4"_s), u"/s/clip_17.mp4"_s);
}

// The tests play the recorder's part: they make the file, call `begin` and feed in the state
// changes. Time moves only through `m_clock`, so the limit and the shortest clip can be checked to
// the millisecond.
class ClipRecordingTest : public ::testing::Test {
protected:
    // The file the recorder writes, made as it would be at the start.
    QString partialFile()
    {
        // The name comes from the manual clock, so two clips made without moving the clock share
        // one path.
        const QString path = ClipRecording::fileFor(m_dir.path(), m_clock.nowMs(), u"mp4"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial clip");
        return path;
    }
    // Asks for a clip and lets the recorder start.
    QString startRecording(ClipRecording& clip, std::chrono::milliseconds limit)
    {
        const QString path = partialFile();
        // The order is that of a real start: the clip is told its file and limit, and counts as
        // recording once the recorder reports it. Ending between these two steps is a failed
        // start.
        clip.begin(path, limit);
        clip.onRecorderState(QMediaRecorder::RecordingState);
        EXPECT_TRUE(clip.recording());
        return path;
    }
    // Counts the media events with this action, and null data matches whatever the event carries.
    // The log is shared by the whole process, so entries of earlier cases are still in it.
    static size_t logged(QStringView action, const Json& data = nullptr)
    {
        size_t n = 0;
        for (const DiagEvent& e : EventLog::instance().events())
            if (e.cat == u"media" && e.action == action && (data.is_null() || (e.data && *e.data == data)))
                ++n;
        return n;
    }

    ManualClock m_clock;
    QTemporaryDir m_dir;
};

// Runs one clip up to each of the two limits, an hour with the state in scope and a minute
// without, and checks the step just before the limit as well as the limit itself.
TEST_F(ClipRecordingTest, the_limit_stops_the_clip_which_comes_back_as_a_video_without_view_once)
{
    struct Case {
        bool stateInScope;
        std::chrono::seconds limit;
        const char* pillAt5s;
    };
    const Case cases[] = { { true, 3600s, "0:05 · 59:55 left" }, { false, 60s, "0:05 · 0:55 left" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit.count());
        ASSERT_EQ(ClipRecording::limitFor(c.stateInScope), c.limit);
        ClipRecording clip;
        QSignalSpy stops(&clip, &ClipRecording::stopWanted);
        QSignalSpy captured(&clip, &ClipRecording::captured);
        const QString path = startRecording(clip, c.limit);
        m_clock.advance(5s);
        EXPECT_EQ(clip.pillText(), QString::fromUtf8(c.pillAt5s));
        // With the five seconds already gone this stops one millisecond short of the limit, where
        // no stop may be asked for yet. The single millisecond after it must ask for exactly one.
        m_clock.advance(c.limit - 5s - 1ms);
        EXPECT_EQ(stops.count(), 0);
        m_clock.advance(1ms);
        // At the limit the clip only asks, through `stopWanted`. It goes on counting as recording
        // until the recorder's stopped state is fed in, and only then is the result given out.
        EXPECT_EQ(stops.count(), 1);
        // The recorder stops as asked, under the name it chose.
        clip.onRecorderState(QMediaRecorder::StoppedState, path);
        EXPECT_FALSE(clip.recording());
        EXPECT_TRUE(clip.pillText().isEmpty());
        ASSERT_EQ(captured.count(), 1);
        const QVariantMap result = captured.first().first().toMap();
        EXPECT_EQ(result, (QVariantMap { { u"path"_s, path }, { u"isVideo"_s, true }, { u"viewOnce"_s, false } }));
        EXPECT_TRUE(QFile::exists(path));
        // The logged length is in milliseconds, 3'600'000 and 60'000. As the two differ, the first
        // case's entry is not counted in the second.
        EXPECT_EQ(logged(u"cam_video_stop", Json { { "ms", qint64(c.limit.count()) * 1000 } }), 1u);
        // Nothing more fires after the stop.
        m_clock.advance(c.limit * 2);
        EXPECT_EQ(stops.count(), 1);
    }
}

// Every end but a stop at 400 ms or later must remove the partial file and report no capture. The
// cases at 399 and 400 ms pin down that boundary.
TEST_F(ClipRecordingTest, a_short_failed_or_abandoned_clip_leaves_no_file)
{
    enum class End { stopAt399, stopAt400, failRecording, failStarting, abandon, cameraGone };
    // `failedAt` is the place the failure is logged under: "start" if the recorder never reported
    // recording, "stop" if it had. Null means that the log is not checked.
    const struct {
        End end;
        bool kept;
        const char* failedAt;
    } cases[] = {
        { End::stopAt399, false, nullptr },
        { End::stopAt400, true, nullptr },
        { End::failRecording, false, "stop" },
        { End::failStarting, false, "start" },
        { End::abandon, false, nullptr },
        { End::cameraGone, false, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.end));
        // The count is taken before the case and compared with one more afterwards, because the
        // log keeps what other cases wrote.
        const size_t failsBefore = c.failedAt ? logged(u"cam_video_fail", Json { { "at", c.failedAt } }) : 0;
        // Held by pointer so that the last case can destroy the clip while it is recording. The
        // destructor then has to remove the file.
        auto clip = std::make_unique<ClipRecording>();
        QSignalSpy captured(clip.get(), &ClipRecording::captured);
        QString path;
        // Here `begin` is called but no recording state follows, which makes the failure below one
        // of starting.
        if (c.end == End::failStarting) {
            path = partialFile();
            clip->begin(path, 60s);
        } else {
            path = startRecording(*clip, 60s);
        }
        switch (c.end) {
        case End::stopAt399:
        case End::stopAt400:
            m_clock.advance(c.end == End::stopAt399 ? 399ms : 400ms);
            clip->onRecorderState(QMediaRecorder::StoppedState);
            break;
        case End::failRecording:
        case End::failStarting:
            clip->fail();
            break;
        case End::abandon:
            clip->abandon();
            break;
        case End::cameraGone:
            clip.reset();
            break;
        }
        EXPECT_EQ(QFile::exists(path), c.kept);
        EXPECT_EQ(captured.count(), c.kept ? 1 : 0);
        // After the `cameraGone` case there is no clip left to ask.
        if (clip) {
            EXPECT_FALSE(clip->recording());
        }
        if (c.failedAt) {
            EXPECT_EQ(logged(u"cam_video_fail", Json { { "at", c.failedAt } }), failsBefore + 1);
        }
        // Clears away the file of the clip that was kept. For the other cases there is nothing
        // left to remove.
        QFile::remove(path);
    }
}

constexpr char kWindow[] = R"(
    import QtQuick
    Window {
        width: 800; height: 600
        Item { objectName: "host"; anchors.fill: parent }
    })";

// These tests need a machine without a camera. Skipping in SetUp keeps the test body from running
// at all.
class CameraPageTest : public ScreenTest {
protected:
    void SetUp() override
    {
        // What a machine with a camera shows needs the camera itself.
        if (!QMediaDevices::videoInputs().isEmpty())
            GTEST_SKIP() << "this machine has a camera";
    }
};

// Checks the camera object alone first, then the page that shows its error.
TEST_F(CameraPageTest, without_a_camera_the_page_says_so_and_closes_with_no_result)
{
    CameraCapture camera;
    QSignalSpy captured(&camera, &CameraCapture::captured);
    EXPECT_FALSE(camera.start());
    EXPECT_EQ(camera.errorText(), u"No camera available"_s);
    // After a failed start both controls must do nothing: no clip begins and no capture is
    // reported.
    camera.capture();
    camera.toggleRecording();
    EXPECT_FALSE(camera.clip()->recording());
    EXPECT_EQ(captured.count(), 0);

    load(kWindow);
    // The optional tells whether the page has closed, and the QVariant inside it holds the result.
    // An invalid QVariant is a page closed without a capture, so both have to be checked.
    std::optional<QVariant> answer;
    auto run = [&]() -> QCoro::Task<> {
        auto asking = awaitRoute(find("host"), u"CameraCapturePage.qml"_s, {});
        answer = co_await std::move(asking);
    };
    run();
    // The page opens asynchronously, so the wait for the error text comes first. Only then does
    // the missing photo button show that the controls were left out, and not merely that the page
    // was still loading.
    VELKANI_WAIT_TRUE(visibleNamed(u"camera-error-text"_s));
    EXPECT_EQ(visibleNamed(u"camera-error-text"_s)->property("text").toString(), u"No camera available"_s);
    EXPECT_FALSE(visibleNamed(u"camera-photo-btn"_s)) << "no capture controls without a camera";
    QQuickItem* close = visibleNamed(u"camera-error-close"_s);
    ASSERT_TRUE(close);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    VELKANI_WAIT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->isValid()) << "closed without a capture";
}

} // namespace
} // namespace velkani::test
