#pragma once

// What a peer program does for the presence requests of its test: the
// chat list's refresh round, the per-contact rule, going to the background,
// and what the chat list would show of a contact. Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerPresenceOps {
public:
    explicit PeerPresenceOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // "presenceRefresh" -> {"ok"}; "presencePolicy" {with, bits} -> {"ok"};
    // "presencePause" -> {"ok"}; "presence" {with} -> {"shown": false} or
    // {"shown": true, "online", "lastSeen" (ms or null)}.
    Json answer(const Json& request);

private:
    QPointer<AppState> m_state;
};

} // namespace velkani::test
