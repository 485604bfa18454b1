/*
 * Wraps a peer connection and passes its signals and calls straight through, except for the
 * question of which receivers it has. That question is answered with an empty list, and asking it
 * is also what puts this object's own key on the inner connection's receivers. A receiver
 * therefore stays unkeyed until someone calls receivers() after it has appeared. One key, made at
 * construction, serves them all.
 */
#include "tests/e2e/rekeyed_connection.h"

#include "app/calls/frame_cryptor_backend.h"
#include "app/calls/gst/frame_seal_element.h"
#include "app/calls/gst/gst_local_track.h"
#include "app/calls/gst/gst_rtp_objects.h"
#include "app/calls/media_e2ee.h"

namespace velkani::test {

RekeyedConnection::RekeyedConnection(PeerConnectionPtr inner) : m_inner(std::move(inner)), m_key(MediaE2ee::newKey())
{
    // Taken from the member, since the parameter was already moved from in the initialiser list.
    PeerConnection* from = m_inner.get();
    connect(from, &PeerConnection::track, this, &PeerConnection::track);
    connect(from, &PeerConnection::connectionStateChanged, this, &PeerConnection::connectionStateChanged);
    connect(from, &PeerConnection::iceConnectionStateChanged, this, &PeerConnection::iceConnectionStateChanged);
    connect(from, &PeerConnection::iceGatheringStateChanged, this, &PeerConnection::iceGatheringStateChanged);
    connect(from, &PeerConnection::iceCandidate, this, &PeerConnection::iceCandidate);
    connect(from, &PeerConnection::dataChannel, this, &PeerConnection::dataChannel);
    connect(from, &PeerConnection::negotiationNeeded, this, &PeerConnection::negotiationNeeded);
}

// Const to its callers, yet it changes state: the mutable id set makes repeated calls safe, so a
// receiver is keyed once and later calls pick up just the new ones. Receivers of another type are
// passed over without being recorded.
std::vector<ReceiverPtr> RekeyedConnection::receivers() const
{
    for (const ReceiverPtr& receiver : m_inner->receivers()) {
        const auto* gstReceiver = dynamic_cast<const gst::GstReceiver*>(receiver.get());
        if (!gstReceiver || m_keyed.contains(receiver->id()))
            continue;
        m_keyed.insert(receiver->id());
        const gst::SealControlPtr& control = gstReceiver->slot()->control;
        // The state callback is empty, so what the cryptor reports reaches nobody.
        control->attach([](FrameCryptorState) {});
        // Takes the ratchet salt from the shared key provider options, so the salt matches theirs
        // and the key bytes are this object's own.
        control->setKey(
            std::make_shared<const gst::FrameKey>(m_key, FrameCryptorBackend::keyProviderOptions().ratchetSalt));
        control->setEnabled(true);
    }
    // Even receivers keyed just now are withheld, so a caller has none to put its own key on.
    return {};
}

QCoro::Task<SenderPtr> RekeyedConnection::addTrack(TrackPtr track, StreamPtr stream)
{
    return m_inner->addTrack(std::move(track), std::move(stream));
}

QCoro::Task<TransceiverPtr> RekeyedConnection::addTransceiver(QString kind, TransceiverInit init)
{
    return m_inner->addTransceiver(std::move(kind), std::move(init));
}

QCoro::Task<SessionDescription> RekeyedConnection::createOffer()
{
    return m_inner->createOffer();
}

QCoro::Task<SessionDescription> RekeyedConnection::createAnswer()
{
    return m_inner->createAnswer();
}

QCoro::Task<> RekeyedConnection::setLocalDescription(SessionDescription description)
{
    return m_inner->setLocalDescription(std::move(description));
}

QCoro::Task<> RekeyedConnection::setRemoteDescription(SessionDescription description)
{
    return m_inner->setRemoteDescription(std::move(description));
}

QCoro::Task<> RekeyedConnection::addCandidate(IceCandidate candidate)
{
    return m_inner->addCandidate(std::move(candidate));
}

QCoro::Task<> RekeyedConnection::restartIce()
{
    return m_inner->restartIce();
}

QCoro::Task<> RekeyedConnection::setConfiguration(PeerConnectionConfig config)
{
    return m_inner->setConfiguration(std::move(config));
}

QCoro::Task<std::shared_ptr<DataChannel>> RekeyedConnection::createDataChannel(QString label, DataChannelInit init)
{
    return m_inner->createDataChannel(std::move(label), std::move(init));
}

QCoro::Task<std::vector<StatsReport>> RekeyedConnection::stats()
{
    return m_inner->stats();
}

QCoro::Task<> RekeyedConnection::close()
{
    return m_inner->close();
}

} // namespace velkani::test
