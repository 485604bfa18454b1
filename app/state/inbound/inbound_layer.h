#pragma once

// The receiving side of the session layer, built over its sending side
// (whose keys, devices, queue and sessions it shares): sealed opening,
// envelope learning, decryption with its repairs, the items waiting for a
// session start from their sender, and the session status the screens read.

#include "app/state/inbound/session_waits.h"
#include "app/state/sessions/envelope_learning.h"
#include "app/state/sessions/ratchet_decryption.h"
#include "app/state/sessions/sealed_opening.h"
#include "app/state/sessions/session_repair.h"
#include "app/state/sessions/session_status.h"

namespace velkani {

class SessionLayer;

class InboundLayer {
public:
    // `handles` and `statuses` are the state's maps of what peers announced.
    InboundLayer(SessionLayer& layer, std::map<QString, QString>& handles, std::map<QString, QString>& statuses);
    InboundLayer(const InboundLayer&) = delete;
    InboundLayer& operator=(const InboundLayer&) = delete;

    SealedOpening opening;
    EnvelopeLearning learning;
    SessionRepair repair;
    RatchetDecryption decryption;
    SessionWaits waits;
    SessionStatus status;
};

} // namespace velkani
