#pragma once

// Raw I420 samples of GStreamer as frames for Qt's video sinks.

#include <gst/gst.h>

#include <QVideoFrame>

namespace velkani::gst {

// A copy of the sample's picture; an invalid frame for anything else.
QVideoFrame videoFrameOf(GstSample* sample);

} // namespace velkani::gst
