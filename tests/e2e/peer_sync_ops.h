#pragma once

// What a peer program does for the device-sync requests of its tests: the
// invite to another device of the account, the answer to a received one,
// a sync code shown on the local network and a code joined (each run then
// goes on without the request waiting), a stop, where the run stands with what the
// temporary folder holds, and the user's own removals that a sync must
// respect: one message deleted for this device, a chat cleared. Main
// thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerSyncOps {
public:
    explicit PeerSyncOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // `chat`: the chat the request names, when it names one.
    QCoro::Task<Json> answer(Json request, Conversation* chat);

private:
    // {"stage", "error", "mode", "label", "code", "takenHere", "takenThere",
    // "busy", "invite", "tmp": [the temporary folder's file names]}.
    Json status() const;

    QPointer<AppState> m_state;
};

} // namespace velkani::test
