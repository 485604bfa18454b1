#pragma once

// The WebRTC media engine as the app reaches it: peer connections, devices,
// frame encryption and video renderers. Calls, group legs, transfers and
// the sync link see only this interface.

#include "app/calls/media/frame_cryptor.h"
#include "app/calls/media/media_devices.h"
#include "app/calls/media/peer_connection.h"
#include "app/calls/media/video_renderer.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velkani {

class MediaEngine {
public:
    virtual ~MediaEngine() = default;
    virtual QCoro::Task<PeerConnectionPtr> createPeerConnection(PeerConnectionConfig config) = 0;
    virtual MediaDevices& devices() = 0;
    virtual FrameCryptorFactory& frameCryptors() = 0;
    std::unique_ptr<VideoRenderer> createVideoRenderer() { return std::make_unique<VideoRenderer>(); }
};

} // namespace velkani
