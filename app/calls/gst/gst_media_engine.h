#pragma once

// The app's one media engine: GStreamer's webrtcbin with libnice.

#include "app/calls/gst/gst_settings.h"
#include "app/calls/media/media_engine.h"

#include <memory>

namespace velkani::gst {

// Initialises GStreamer once and checks that every plug-in the engine uses
// is installed; GstMissing names the first one that is not.
void requireGstreamer();

std::unique_ptr<MediaEngine> makeGstMediaEngine(GstEngineSettings settings);

// The app's one engine, made from the environment's settings on first use
// and kept for the rest of the process.
MediaEngine& processMediaEngine();

} // namespace velkani::gst
