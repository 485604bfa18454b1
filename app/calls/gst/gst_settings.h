#pragma once

// Deployment settings of the GStreamer engine, read from the environment
// like the app's other deployment values.

#include <QStringList>

namespace velkani::gst {

struct GstEngineSettings {
    // The local addresses ICE gathers on; empty for all of them.
    QStringList iceAddresses;
    // ICE over TCP as well as UDP.
    bool iceTcp = true;
    // Test patterns and tones in place of the camera and microphone.
    bool testSources = false;

    // VELKANI_ICE_ADDRESSES (comma-separated; also turns TCP candidates off)
    // and VELKANI_MEDIA_SOURCES=test.
    static GstEngineSettings fromEnvironment();
};

} // namespace velkani::gst
