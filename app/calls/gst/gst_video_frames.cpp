#include "app/calls/gst/gst_video_frames.h"

#include <gst/video/video.h>

#include <cstring>

namespace velkani::gst {

QVideoFrame videoFrameOf(GstSample* sample)
{
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)
        || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
        return {};
    // Qt gives an odd-sized I420 frame chroma planes a row short, so a last
    // odd row (or column) would be written past them: the picture keeps its
    // even part, whatever size the sender chose.
    const QSize size(GST_VIDEO_INFO_WIDTH(&info) & ~1, GST_VIDEO_INFO_HEIGHT(&info) & ~1);
    GstVideoFrame source;
    if (size.isEmpty() || !gst_video_frame_map(&source, &info, buffer, GST_MAP_READ))
        return {};
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? size.height() : size.height() / 2;
            const int rowBytes = plane == 0 ? size.width() : size.width() / 2;
            const auto* from = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&source, plane));
            const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, plane);
            uchar* to = frame.bits(plane);
            const int toStride = frame.bytesPerLine(plane);
            for (int row = 0; row < rows; ++row)
                std::memcpy(to + row * toStride, from + row * fromStride, rowBytes);
        }
        frame.unmap();
    }
    gst_video_frame_unmap(&source);
    return frame;
}

} // namespace velkani::gst
