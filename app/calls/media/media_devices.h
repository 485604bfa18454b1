#pragma once

// Capture and playback devices of the media engine: user media with the
// call engines' constraints ({"audio": {"echoCancellation", "noiseSuppression",
// "autoGainControl"} or a flag, "video": {"facingMode", "width": {"ideal"},
// "height", "frameRate", "deviceId": {"exact"}} or a flag}), the desktop's
// capture sources and display media, and the audio outputs.

#include "app/calls/media/media_stream.h"
#include "app/util/json.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace velkani {

struct MediaDeviceInfo {
    QString deviceId;
    QString label;
    // "audioinput", "audiooutput" or "videoinput".
    QString kind;
};

enum class DesktopSourceKind { screen, window };

struct DesktopSource {
    QString id;
    QString name;
    DesktopSourceKind kind = DesktopSourceKind::screen;
};

class MediaDevices {
public:
    virtual ~MediaDevices() = default;
    virtual QCoro::Task<StreamPtr> getUserMedia(Json constraints) = 0;
    // {"video": {"deviceId": {"exact": a desktop source id}}, "audio": false}.
    virtual QCoro::Task<StreamPtr> getDisplayMedia(Json constraints) = 0;
    virtual QCoro::Task<std::vector<DesktopSource>> desktopSources(std::vector<DesktopSourceKind> kinds) = 0;
    virtual QCoro::Task<std::vector<MediaDeviceInfo>> enumerateDevices() = 0;
    // Received audio plays on that output from now on.
    virtual QCoro::Task<> selectAudioOutput(QString deviceId) = 0;
    // Moves a camera track to the next camera; false when there is no other.
    virtual QCoro::Task<bool> switchCamera(TrackPtr track) = 0;
};

} // namespace velkani
