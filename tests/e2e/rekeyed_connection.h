#pragma once

// A peer connection of the media engine whose receiving side opens frames
// with a key of its own rather than the call's: every receiver gets an
// enabled opening cryptor under a fresh key, and the owner's cryptors are
// handed no receiver, so the frames the peer seals never open here. The
// rest of the connection is the wrapped one's. Main thread only.

#include "app/calls/media/peer_connection.h"

#include <QSet>

namespace velkani::test {

class RekeyedConnection final : public PeerConnection {
public:
    explicit RekeyedConnection(PeerConnectionPtr inner);

    QCoro::Task<SenderPtr> addTrack(TrackPtr track, StreamPtr stream) override;
    QCoro::Task<TransceiverPtr> addTransceiver(QString kind, TransceiverInit init) override;
    QCoro::Task<SessionDescription> createOffer() override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    std::optional<SessionDescription> localDescription() const override { return m_inner->localDescription(); }
    std::optional<SessionDescription> remoteDescription() const override { return m_inner->remoteDescription(); }
    QCoro::Task<> addCandidate(IceCandidate candidate) override;
    QCoro::Task<> restartIce() override;
    QCoro::Task<> setConfiguration(PeerConnectionConfig config) override;
    std::vector<SenderPtr> senders() const override { return m_inner->senders(); }
    // Keys the receivers it has not keyed yet and answers none.
    std::vector<ReceiverPtr> receivers() const override;
    std::vector<TransceiverPtr> transceivers() const override { return m_inner->transceivers(); }
    QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label, DataChannelInit init) override;
    QCoro::Task<std::vector<StatsReport>> stats() override;
    QCoro::Task<> close() override;
    PeerConnectionState connectionState() const override { return m_inner->connectionState(); }
    IceConnectionState iceConnectionState() const override { return m_inner->iceConnectionState(); }
    IceGatheringState iceGatheringState() const override { return m_inner->iceGatheringState(); }

private:
    PeerConnectionPtr m_inner;
    const QByteArray m_key;
    mutable QSet<QString> m_keyed;
};

} // namespace velkani::test
