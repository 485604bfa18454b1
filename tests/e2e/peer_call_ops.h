#pragma once

// What a peer program does for the call requests of its test: placing,
// answering and hanging up a one-to-one call through the state's call
// family, and what the call engine and the call log show. Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>
#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerCallOps {
public:
    explicit PeerCallOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // "call" {with, video?} -> {"ok"}; "callAnswer" -> {"ok"}; "callHangUp"
    // -> {"ok"}; "callState" -> {"phase", "connected" (the call's clock
    // runs), "log": [{peer, incoming, connected, reason}]}.
    QCoro::Task<Json> answer(Json request);

private:
    QPointer<AppState> m_state;
};

} // namespace velkani::test
