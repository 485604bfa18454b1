#pragma once

// Sets up the direct channel of a sync run between two of the user's
// devices: a peer connection without media (with the relay's ICE servers),
// an offer, an answer and candidates carried as signal maps by the
// application state, and the open data channel handed out as a transport.
// The device that sent the invite opens the channel and offers.
//
// Signals: {"op": "offer" or "answer", "sdp", "type"} and {"op": "ice", "c":
// {"candidate", "sdpMid", "sdpMLineIndex"}}.

#include "app/calls/media/media_engine.h"
#include "app/sync/rtc_transport.h"
#include "app/util/json.h"
#include "app/util/one_shot.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace velkani {

struct RtcSyncLinkHooks {
    // A JSON list of ICE server descriptions for a new peer connection.
    std::function<QCoro::Task<Json>()> iceServers;
    // One event under the category "sync".
    std::function<void(QString action, Json data)> log;
    // Hands one signal map to the other device.
    std::function<void(Json signal)> sendSignal;
};

class RtcSyncLink : public std::enable_shared_from_this<RtcSyncLink> {
public:
    static std::shared_ptr<RtcSyncLink> create(MediaEngine& engine, RtcSyncLinkHooks hooks);
    ~RtcSyncLink();

    // The open channel as a transport; SyncTimeout when it does not open
    // within 60 s, SyncFailure "the other device could not connect" when a
    // signal could not be applied, "cancelled" after dispose().
    QCoro::Task<std::shared_ptr<SyncTransport>> open(bool initiator);
    // Applies one signal of the other device, after every earlier one.
    QCoro::Task<> onSignal(Json signal);
    // Tears the link down; safe at any time and more than once. A transport
    // already handed out stays with the session that holds it.
    QCoro::Task<> dispose();

private:
    RtcSyncLink(MediaEngine& engine, RtcSyncLinkHooks hooks);

    // The answerer also takes the channel the initiator opens.
    void watch(const PeerConnectionPtr& connection, bool initiator);
    // The initiator's channel and offer.
    QCoro::Task<> offer(PeerConnectionPtr connection);
    void wire(const std::shared_ptr<DataChannel>& channel);
    QCoro::Task<> apply(Json signal);
    QCoro::Task<> applyTo(PeerConnectionPtr connection, Json signal);
    QCoro::Task<> flushIce(PeerConnectionPtr connection);
    void sendDescription(const char* op, const SessionDescription& description);

    MediaEngine& m_engine;
    RtcSyncLinkHooks m_hooks;
    PeerConnectionPtr m_connection;
    bool m_remoteSet = false;
    bool m_disposed = false;
    OneShot<Settled> m_signalTail;
    OneShot<Settled> m_ready;
    std::vector<IceCandidate> m_pendingIce;
    std::vector<std::shared_ptr<RtcTransport>> m_wired;
    OneShot<std::shared_ptr<SyncTransport>> m_transport;
};

} // namespace velkani
