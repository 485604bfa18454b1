#pragma once

// Devices of the GStreamer engine: the microphone through PulseAudio with
// echo cancellation, noise suppression and gain control, cameras through
// Video4Linux, the X11 display, test sources when the settings ask for
// them, and PulseAudio's sinks as audio outputs.

#include "app/calls/gst/gst_settings.h"
#include "app/calls/media/media_devices.h"

#include <functional>
#include <memory>

namespace velkani::gst {

class GstAudioOutput;
class GstLocalTrack;

class GstMediaDevices final : public MediaDevices {
public:
    GstMediaDevices(GstEngineSettings settings, std::function<std::shared_ptr<GstAudioOutput>()> output);

    QCoro::Task<StreamPtr> getUserMedia(Json constraints) override;
    QCoro::Task<StreamPtr> getDisplayMedia(Json constraints) override;
    QCoro::Task<std::vector<DesktopSource>> desktopSources(std::vector<DesktopSourceKind> kinds) override;
    QCoro::Task<std::vector<MediaDeviceInfo>> enumerateDevices() override;
    QCoro::Task<> selectAudioOutput(QString deviceId) override;
    QCoro::Task<bool> switchCamera(TrackPtr track) override;

private:
    GstEngineSettings m_settings;
    std::function<std::shared_ptr<GstAudioOutput>()> m_output;
    std::weak_ptr<GstLocalTrack> m_probeHolder;
};

} // namespace velkani::gst
