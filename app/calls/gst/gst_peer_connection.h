#pragma once

// A peer connection over webrtcbin: one pipeline per connection, bundled on
// one transport (max-bundle), ICE through libnice. Each sender is an
// application source fed by its track's encoder, our sealing element and
// the generic RTP payloader; each received stream is depayloaded, opened by
// our element and decoded. webrtcbin's signals and promises come on its own
// threads and are handled on the main thread.

#include "app/calls/gst/gst_handles.h"
#include "app/calls/gst/gst_local_track.h"
#include "app/calls/gst/gst_remote_track.h"
#include "app/calls/gst/gst_settings.h"
#include "app/calls/media/peer_connection.h"

#include <gst/webrtc/webrtc.h>

#include <QTimer>

#include <map>
#include <memory>
#include <mutex>

using NiceAgent = struct _NiceAgent;

namespace velkani::gst {

class GstAudioOutput;
class GstSender;
class GstReceiver;
class GstTransceiver;

class GstPeerConnection final : public PeerConnection, public std::enable_shared_from_this<GstPeerConnection> {
    Q_OBJECT
public:
    GstPeerConnection(PeerConnectionConfig config, GstEngineSettings settings, std::shared_ptr<GstAudioOutput> output);
    ~GstPeerConnection() override;

    QCoro::Task<SenderPtr> addTrack(TrackPtr track, StreamPtr stream) override;
    QCoro::Task<TransceiverPtr> addTransceiver(QString kind, TransceiverInit init) override;
    QCoro::Task<SessionDescription> createOffer() override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    std::optional<SessionDescription> localDescription() const override { return m_local; }
    std::optional<SessionDescription> remoteDescription() const override { return m_remote; }
    QCoro::Task<> addCandidate(IceCandidate candidate) override;
    QCoro::Task<> restartIce() override;
    QCoro::Task<> setConfiguration(PeerConnectionConfig config) override;
    std::vector<SenderPtr> senders() const override;
    std::vector<ReceiverPtr> receivers() const override;
    std::vector<TransceiverPtr> transceivers() const override;
    QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label, DataChannelInit init) override;
    QCoro::Task<std::vector<StatsReport>> stats() override;
    QCoro::Task<> close() override;

    PeerConnectionState connectionState() const override { return m_connectionState; }
    IceConnectionState iceConnectionState() const override { return m_iceState; }
    IceGatheringState iceGatheringState() const override { return m_gatheringState; }

    // The connection's pipeline, for diagnostics (graphs, element probes).
    GstElement* pipeline() const { return m_pipeline.get(); }

    // Used by the senders.
    void linkSenderTrack(GstSender& sender, const TrackPtr& previous);

private:
    QCoro::Task<SessionDescription> describe(const char* signal, const char* field, QString type);
    QCoro::Task<> applyDescription(const char* signal, SessionDescription description);
    std::shared_ptr<GstSender> makeSender(QString kind, TrackPtr track, QStringList streamIds);
    std::shared_ptr<GstTransceiver> wrapperOf(GstWebRTCRTPTransceiver* transceiver, const QString& kindHint);
    void refreshTransceivers();
    // The transceiver's slot, made on first use; its kind is `kind` unless it had one.
    SlotPtr slotOf(GstWebRTCRTPTransceiver* transceiver, const QString& kind = {});
    // The same under the slots' lock, which the caller holds.
    const SlotPtr& slotHeld(GstWebRTCRTPTransceiver* transceiver);
    void applyIceServers(const PeerConnectionConfig& config);
    void limitIce();
    void adaptBitrates();
    void announceTrack(GstWebRTCRTPTransceiver* transceiver);
    QString kindOfSsrc(quint32 ssrc, bool sent) const;
    void mapReport(StatsReport& report) const;

    static void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data);
    void buildReceiveBranch(GstPad* pad);
    // The transceiver a new stream belongs to, the slot it decodes into and
    // its media: the transceiver webrtcbin named, unless the stream's media
    // differs from it. webrtcbin names the first m-line's for a stream whose
    // SSRC no applied description lists yet (the peer answered a
    // renegotiation and sent at once); it belongs to a transceiver of its own
    // media that receives nothing yet.
    struct Receiving {
        GstWebRTCRTPTransceiver* native;
        SlotPtr slot;
        QString kind;
    };
    Receiving receivingSlot(GstWebRTCRTPTransceiver* named, const QString& media);
    void watchDataChannelIce();
    // ICE restarts in place: the agent renews its credentials and checks,
    // the descriptions this side makes carry the renewed credentials, and
    // the local candidates go out again once the description is set.
    NiceAgent* niceAgent() const;
    // The id of the agent's one stream (the bundled transport), 0 before it gathered.
    static guint agentStream(NiceAgent* agent);
    void restartAgent();
    QString withAgentCredentials(const QString& sdp) const;
    void announceLocalCandidates();
    // webrtcbin keeps reporting connected while nothing arrives; a
    // connection whose media stopped for a while reports disconnected, and
    // connected again once media flows.
    void watchInboundMedia();

    GstEngineSettings m_settings;
    std::shared_ptr<GstAudioOutput> m_output;
    GuardPtr m_guard;
    ObjectPtr<GstElement> m_pipeline;
    GstElement* m_webrtc = nullptr;
    std::optional<SessionDescription> m_local;
    std::optional<SessionDescription> m_remote;
    std::vector<std::shared_ptr<GstTransceiver>> m_transceivers;
    std::vector<std::shared_ptr<GstSender>> m_senders;
    std::map<QString, StreamPtr> m_remoteStreams;
    // Tracks that arrived before the remote description naming their stream.
    std::vector<ObjectPtr<GstWebRTCRTPTransceiver>> m_unannounced;
    mutable std::mutex m_slotsMutex;
    std::map<GstWebRTCRTPTransceiver*, SlotPtr> m_slots;
    std::vector<GstAppSrc*> m_audioInputs;
    QTimer m_bitrateTimer;
    QTimer m_inboundTimer;
    quint64 m_inboundSeen = 0;
    int m_quietTicks = 0;
    bool m_linkQuiet = false;
    // This side renewed its credentials and has not yet set the
    // description that carries them.
    bool m_credentialsRenewed = false;
    int m_nextId = 0;
    bool m_closed = false;
    bool m_dataIceWatched = false;
    PeerConnectionState m_connectionState = PeerConnectionState::fresh;
    IceConnectionState m_iceState = IceConnectionState::fresh;
    IceGatheringState m_gatheringState = IceGatheringState::fresh;
};

} // namespace velkani::gst
