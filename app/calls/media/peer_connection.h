#pragma once

// One peer connection of the media engine, as the call engines, group legs
// and transfers drive it. Operations run on the main thread; every signal is
// delivered there, also when the engine learned of it on a thread of its own.

#include "app/calls/media/data_channel.h"
#include "app/calls/media/media_types.h"
#include "app/calls/media/rtp.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace velkani {

struct TransceiverInit {
    TransceiverDirection direction = TransceiverDirection::sendrecv;
    QStringList streamIds;
};

// A track the peer started sending, with the streams it belongs to.
struct TrackEvent {
    TrackPtr track;
    ReceiverPtr receiver;
    TransceiverPtr transceiver;
    std::vector<StreamPtr> streams;
};

class PeerConnection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<SenderPtr> addTrack(TrackPtr track, StreamPtr stream) = 0;
    virtual QCoro::Task<TransceiverPtr> addTransceiver(QString kind, TransceiverInit init) = 0;
    virtual QCoro::Task<SessionDescription> createOffer() = 0;
    virtual QCoro::Task<SessionDescription> createAnswer() = 0;
    virtual QCoro::Task<> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> setRemoteDescription(SessionDescription description) = 0;
    virtual std::optional<SessionDescription> localDescription() const = 0;
    virtual std::optional<SessionDescription> remoteDescription() const = 0;
    virtual QCoro::Task<> addCandidate(IceCandidate candidate) = 0;
    // The next offer carries fresh ICE credentials.
    virtual QCoro::Task<> restartIce() = 0;
    virtual QCoro::Task<> setConfiguration(PeerConnectionConfig config) = 0;
    virtual std::vector<SenderPtr> senders() const = 0;
    // The receivers of negotiated transceivers.
    virtual std::vector<ReceiverPtr> receivers() const = 0;
    virtual std::vector<TransceiverPtr> transceivers() const = 0;
    virtual QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label, DataChannelInit init) = 0;
    virtual QCoro::Task<std::vector<StatsReport>> stats() = 0;
    virtual QCoro::Task<> close() = 0;

    virtual PeerConnectionState connectionState() const = 0;
    virtual IceConnectionState iceConnectionState() const = 0;
    virtual IceGatheringState iceGatheringState() const = 0;

Q_SIGNALS:
    void track(const velkani::TrackEvent& event);
    void connectionStateChanged(velkani::PeerConnectionState state);
    void iceConnectionStateChanged(velkani::IceConnectionState state);
    void iceGatheringStateChanged(velkani::IceGatheringState state);
    void iceCandidate(const velkani::IceCandidate& candidate);
    void dataChannel(const std::shared_ptr<velkani::DataChannel>& channel);
    void negotiationNeeded();
};

using PeerConnectionPtr = std::shared_ptr<PeerConnection>;

} // namespace velkani
