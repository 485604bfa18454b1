// The group call stage's capture for a recording's video, driven by a fake
// recorder on the manual clock: frames every 200 ms at the size fixed at the
// start, fitted with black bars after a resize, none while the recording
// is paused (the next time stamp jumps by the pause), no new start after a
// refusal until the target clears, the camera noted only with some video,
// and the host's own recorder, which refuses on this desktop.

#include "app/screens/calls/group_stage_capture.h"
#include "tests/support/manual_clock.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

struct Frame {
    QByteArray rgba;
    int width = 0;
    int height = 0;
    qint64 ptsUs = 0;

    QColor pixel(int x, int y) const
    {
        const auto* p = reinterpret_cast<const uchar*>(rgba.constData()) + (y * width + x) * 4;
        return QColor(p[0], p[1], p[2], p[3]);
    }
};

// A stage, a target and a recorder that keeps what it is handed.
struct Rig {
    test::ManualClock clock;
    std::optional<QString> target;
    bool live = true;
    bool video = false;
    QSize stage { 320, 180 };
    std::optional<QString> refusal;
    int starts = 0;
    int confirmed = 0;
    int cameraNotes = 0;
    std::vector<Frame> frames;
    std::unique_ptr<GroupStageCapture> capture;

    explicit Rig(std::optional<GroupStageRecorder> recorder = std::nullopt)
    {
        GroupStageCaptureHooks hooks;
        hooks.target = [this] { return target; };
        hooks.recordingLive = [this] { return live; };
        hooks.videoPresent = [this] { return video; };
        hooks.stageSize = [this] { return stage; };
        hooks.render = [this]() -> QCoro::Task<QImage> {
            QImage image(stage, QImage::Format_RGBA8888);
            image.fill(QColor(200, 40, 90));
            co_return image;
        };
        hooks.confirmStarted = [this] { ++confirmed; };
        hooks.noteCamera = [this] { ++cameraNotes; };
        if (!recorder) {
            recorder = GroupStageRecorder { [this](QString, int, int) -> QCoro::Task<std::optional<QString>> {
                                               ++starts;
                                               co_return refusal;
                                           },
                [this](const QByteArray& rgba, int width, int height, qint64 ptsUs) {
                    frames.push_back({ rgba, width, height, ptsUs });
                } };
        }
        capture = std::make_unique<GroupStageCapture>(std::move(hooks), std::move(*recorder));
    }
};

TEST(GroupStageCapture, frames_come_every_200_ms_at_the_start_size_and_are_fitted_after_a_resize)
{
    Rig rig;
    rig.capture->sync();
    EXPECT_EQ(rig.starts, 0) << "no target, no start";
    rig.target = u"/rec/part.mp4"_s;
    rig.capture->sync();
    rig.capture->sync();
    EXPECT_EQ(rig.starts, 1) << "one start per target";
    EXPECT_EQ(rig.confirmed, 1);
    rig.clock.advance(199ms);
    EXPECT_TRUE(rig.frames.empty());
    rig.clock.advance(1ms);
    rig.clock.advance(200ms);
    ASSERT_EQ(rig.frames.size(), 2u);
    EXPECT_EQ(rig.frames[0].ptsUs, 200'000);
    EXPECT_EQ(rig.frames[1].ptsUs, 400'000);
    EXPECT_EQ(rig.frames[0].width, 320);
    EXPECT_EQ(rig.frames[0].height, 180);
    EXPECT_EQ(rig.frames[0].rgba.size(), 320 * 180 * 4);
    EXPECT_EQ(rig.frames[0].pixel(0, 0), QColor(200, 40, 90));

    // A square stage now: the frame keeps 320 × 180, the picture 180 wide in its middle.
    rig.stage = QSize(360, 360);
    rig.clock.advance(200ms);
    ASSERT_EQ(rig.frames.size(), 3u);
    const Frame& fitted = rig.frames.back();
    EXPECT_EQ(fitted.width, 320);
    EXPECT_EQ(fitted.height, 180);
    EXPECT_EQ(fitted.pixel(10, 90), QColor(Qt::black)) << "a bar on the left";
    EXPECT_EQ(fitted.pixel(310, 90), QColor(Qt::black)) << "and on the right";
    EXPECT_EQ(fitted.pixel(160, 90), QColor(200, 40, 90));

    rig.target.reset();
    rig.capture->sync();
    EXPECT_FALSE(rig.capture->capturing());
    rig.clock.advance(1s);
    EXPECT_EQ(rig.frames.size(), 3u) << "a cleared target ends the frames";
}

TEST(GroupStageCapture, a_pause_pushes_nothing_and_the_next_time_stamp_jumps_by_it)
{
    Rig rig;
    rig.target = u"/rec/part.mp4"_s;
    rig.capture->sync();
    rig.clock.advance(400ms);
    ASSERT_EQ(rig.frames.size(), 2u);
    rig.live = false;
    rig.clock.advance(1'000ms);
    EXPECT_EQ(rig.frames.size(), 2u);
    rig.live = true;
    rig.clock.advance(200ms);
    ASSERT_EQ(rig.frames.size(), 3u);
    EXPECT_EQ(rig.frames[2].ptsUs - rig.frames[1].ptsUs, 1'200'000);
}

TEST(GroupStageCapture, a_refused_start_is_not_tried_again_until_the_target_clears)
{
    Rig rig;
    rig.refusal = u"unsupported"_s;
    rig.target = u"/rec/part.mp4"_s;
    rig.capture->sync();
    EXPECT_TRUE(rig.capture->failed());
    rig.clock.advance(1s);
    rig.capture->sync();
    EXPECT_EQ(rig.starts, 1);
    EXPECT_TRUE(rig.frames.empty());
    EXPECT_EQ(rig.confirmed, 0);
    rig.target.reset();
    rig.capture->sync();
    EXPECT_FALSE(rig.capture->failed());
    rig.refusal.reset();
    rig.target = u"/rec/part2.mp4"_s;
    rig.capture->sync();
    EXPECT_EQ(rig.starts, 2);
    EXPECT_TRUE(rig.capture->capturing());
}

TEST(GroupStageCapture, the_camera_is_noted_only_while_some_video_shows)
{
    Rig rig;
    rig.target = u"/rec/part.mp4"_s;
    rig.capture->sync();
    rig.clock.advance(1s);
    EXPECT_EQ(rig.cameraNotes, 0);
    rig.video = true;
    rig.clock.advance(200ms);
    EXPECT_EQ(rig.cameraNotes, 1);
}

TEST(GroupStageCapture, the_hosts_recorder_refuses_here_so_nothing_is_pushed)
{
    Rig rig(GroupStageRecorder::host());
    rig.target = u"/rec/part.mp4"_s;
    rig.capture->sync();
    EXPECT_TRUE(rig.capture->failed());
    EXPECT_FALSE(rig.capture->capturing());
    EXPECT_EQ(rig.confirmed, 0);
    rig.clock.advance(1s);
    EXPECT_EQ(rig.cameraNotes, 0) << "no frame tick ran";
}

} // namespace
} // namespace velkani
