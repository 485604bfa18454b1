// A renderer shown by several pictures at once: each sink added gets every
// frame, one taken away (or destroyed) leaves the others fed, as when a
// call tile is made anew beside the one it replaces.

#include "app/calls/media/video_renderer.h"
#include "tests/calls/support/fake_media.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

QVideoFrame frameOf(QSize size)
{
    return QVideoFrame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
}

} // namespace

TEST(VideoRenderer, every_sink_gets_the_frames_until_it_leaves_or_goes)
{
    auto track = std::make_shared<FakeTrack>(u"v"_s, u"video"_s);
    auto stream = std::make_shared<MediaStream>(u"s"_s);
    stream->addTrack(track);
    VideoRenderer renderer;
    renderer.initialize();
    renderer.setSource(stream);

    QVideoSink kept;
    QVideoSink left;
    auto gone = std::make_unique<QVideoSink>();
    for (QVideoSink* sink : { &kept, &left, gone.get() })
        renderer.addVideoSink(sink);
    renderer.addVideoSink(&kept);
    Q_EMIT track->frame(frameOf(QSize(4, 2)), 0);
    for (QVideoSink* sink : { &kept, &left, gone.get() })
        EXPECT_EQ(sink->videoFrame().size(), QSize(4, 2));

    // The old tile leaves after the new one came: the new one keeps its frames.
    renderer.removeVideoSink(&left);
    gone.reset();
    Q_EMIT track->frame(frameOf(QSize(8, 4)), 0);
    EXPECT_EQ(kept.videoFrame().size(), QSize(8, 4));
    EXPECT_EQ(left.videoFrame().size(), QSize(4, 2));
    EXPECT_EQ(renderer.framesRendered(), 2u);
}

} // namespace velkani::test
