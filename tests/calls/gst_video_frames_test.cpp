// Decoded GStreamer samples turned into Qt frames: every plane copied row by
// row across the two layouts' strides, and an odd-sized picture (a sender
// may choose any size) cut to its even part instead of written past the
// chroma planes Qt lays out a row short.

#include "app/calls/gst/gst_video_frames.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

namespace velkani::gst {

namespace {

// Plane p's sample at (x, y) of the test picture: a different byte per place.
uchar sampleAt(int plane, int x, int y)
{
    return uchar(plane * 70 + y * 13 + x * 3);
}

GstSample* i420Sample(int width, int height)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE));
    for (int plane = 0; plane < 3; ++plane) {
        auto* data = static_cast<uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        for (int y = 0; y < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane); ++y)
            for (int x = 0; x < GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane); ++x)
                data[y * stride + x] = sampleAt(plane, x, y);
    }
    gst_video_frame_unmap(&frame);
    GstCaps* caps = gst_video_info_to_caps(&info);
    GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
    return sample;
}

} // namespace

TEST(GstVideoFrames, i420_samples_keep_every_plane_and_odd_ones_their_even_part)
{
    gst_init(nullptr, nullptr);
    const struct {
        int width, height;
        QSize kept;
    } cases[] = { { 6, 4, QSize(6, 4) }, { 7, 5, QSize(6, 4) }, { 641, 361, QSize(640, 360) }, { 1, 1, QSize() } };
    for (const auto& c : cases) {
        GstSample* sample = i420Sample(c.width, c.height);
        QVideoFrame frame = videoFrameOf(sample);
        gst_sample_unref(sample);
        if (c.kept.isEmpty()) {
            EXPECT_FALSE(frame.isValid()) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_EQ(frame.size(), c.kept) << c.width << "x" << c.height;
        ASSERT_EQ(frame.pixelFormat(), QVideoFrameFormat::Format_YUV420P);
        ASSERT_TRUE(frame.map(QVideoFrame::ReadOnly));
        int wrong = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane == 0 ? 0 : 1;
            for (int y = 0; y < c.kept.height() >> shift; ++y)
                for (int x = 0; x < c.kept.width() >> shift; ++x)
                    wrong += frame.bits(plane)[y * frame.bytesPerLine(plane) + x] != sampleAt(plane, x, y);
        }
        frame.unmap();
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
    }
}

TEST(GstVideoFrames, a_sample_of_another_format_gives_no_frame)
{
    gst_init(nullptr, nullptr);
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGBx, 4, 4);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstCaps* caps = gst_video_info_to_caps(&info);
    GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    EXPECT_FALSE(videoFrameOf(sample).isValid());
    gst_sample_unref(sample);
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
}

} // namespace velkani::gst
