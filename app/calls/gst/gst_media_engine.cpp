/*
 * Checks that GStreamer and its needed elements are there, then builds the engine that hands out
 * peer connections, devices and frame cryptors. The connections and the devices share one audio
 * output, made on first use, so the microphone's echo probe belongs to the output that plays the
 * remote audio.
 */
#include "app/calls/gst/gst_media_engine.h"

#include "app/calls/gst/gst_audio_output.h"
#include "app/calls/gst/gst_error.h"
#include "app/calls/gst/gst_frame_cryptors.h"
#include "app/calls/gst/gst_media_devices.h"
#include "app/calls/gst/gst_peer_connection.h"

#include <gst/gst.h>

namespace velkani::gst {

namespace {

// requireGstreamer stops at the first element it cannot find, so the order here decides which name
// GstMissing carries.
constexpr const char* kElements[]
    = { "webrtcbin", "nicesrc", "nicesink", "dtlssrtpenc", "srtpenc", "sctpenc", "rtpgstpay", "rtpgstdepay",
          "capssetter", "appsrc", "appsink", "opusenc", "opusdec", "vp8enc", "vp8dec", "webrtcdsp", "webrtcechoprobe",
          "audiomixer", "pulsesrc", "pulsesink", "audiotestsrc", "videotestsrc", "ximagesrc", "v4l2src", "videoconvert",
          "videoscale", "videorate", "audioconvert", "audioresample", "volume", "valve", "tee", "queue" };

class GstMediaEngine final : public MediaEngine {
public:
    // The lambda keeps `this`, so an engine must stay at one address for its whole life.
    explicit GstMediaEngine(GstEngineSettings settings)
        : m_settings(settings), m_devices(settings, [this] { return output(); })
    {
    }

    QCoro::Task<PeerConnectionPtr> createPeerConnection(PeerConnectionConfig config) override
    {
        co_return std::make_shared<GstPeerConnection>(std::move(config), m_settings, output());
    }
    MediaDevices& devices() override { return m_devices; }
    FrameCryptorFactory& frameCryptors() override { return m_cryptors; }

private:
    // Playback starts with the first call that needs it.
    std::shared_ptr<GstAudioOutput> output()
    {
        // No lock is taken, so connections and captures have to be asked for from one thread.
        if (!m_output)
            m_output = std::make_shared<GstAudioOutput>();
        return m_output;
    }

    GstEngineSettings m_settings;
    GstMediaDevices m_devices;
    GstFrameCryptorFactory m_cryptors;
    std::shared_ptr<GstAudioOutput> m_output;
};

} // namespace

void requireGstreamer()
{
    GError* error = nullptr;
    // May be called again: once GStreamer is initialised this just succeeds. The error's text is
    // dropped, and callers see only GstMissing.
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error)
            g_error_free(error);
        throw GstMissing("gstreamer");
    }
    for (const char* element : kElements) {
        ObjectPtr<GstElementFactory> factory(gst_element_factory_find(element));
        if (!factory)
            throw GstMissing(element);
    }
}

std::unique_ptr<MediaEngine> makeGstMediaEngine(GstEngineSettings settings)
{
    requireGstreamer();
    return std::make_unique<GstMediaEngine>(std::move(settings));
}

// When a plug-in is missing the exception leaves the static uninitialised, so the next call tries
// again from the start.
MediaEngine& processMediaEngine()
{
    // Never destroyed: GStreamer's threads may still run at exit.
    static MediaEngine* engine = makeGstMediaEngine(GstEngineSettings::fromEnvironment()).release();
    return *engine;
}

} // namespace velkani::gst
