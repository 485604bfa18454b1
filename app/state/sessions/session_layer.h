#pragma once

// The session layer every sealed item to a peer passes: peer keys, peer
// devices, the per-session queue, the sessions, sealed routing and the
// device fan-out, built over one context and wired to each other. The
// fan-out must outlive every relay channel it is installed on. A wipe frees
// the layer while its coroutines may still wait on the relay or the store:
// each one watches its part's life token and stops with StateGone when it
// resumes after that, touching nothing of the layer.

#include "app/state/sessions/device_fanout.h"
#include "app/state/sessions/peer_devices.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/peer_sessions.h"
#include "app/state/sessions/sealed_routing.h"
#include "app/state/sessions/session_queue.h"

namespace velkani {

class EnvelopeStamper;
class MessageStore;

class SessionLayer {
public:
    SessionLayer(PeerContext context, std::function<MessageStore*()> store);
    SessionLayer(const SessionLayer&) = delete;
    SessionLayer& operator=(const SessionLayer&) = delete;

    // What the settings load restored, then what this layer reads itself.
    QCoro::Task<> load(PeerKeyMaps maps);

    const PeerContext context;
    PeerKeys keys;
    PeerDevices devices;
    SessionQueue queue;
    PeerSessions sessions;
    SealedRouting routing;
    DeviceFanout fanout;
    // The franking stamp of every payload sealed here, with the board's
    // abuse key it binds to; the connect step fetches that key early.
    std::shared_ptr<EnvelopeStamper> stamper;
};

} // namespace velkani
