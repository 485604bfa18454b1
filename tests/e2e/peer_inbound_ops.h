#pragma once

// What a peer program does for the requests of the inbound kill and bad-input
// tests: a shared contact sent (a payload of a special kind), a control
// nested deeper than any reader takes, and a hard end of this process the
// moment its event log records a given action, so a test can stop it at
// that point of its road. Main thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerInboundOps {
public:
    explicit PeerInboundOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // The answer to such a request; `chat` is the chat it names, if any.
    QCoro::Task<Json> answer(Json request, std::optional<Conversation> chat);

private:
    // {"ok"} once the contact card {"acc", "label"} was sent.
    QCoro::Task<Json> sendContact(Conversation chat, QString account, QString label);
    // {"ok"} once a control holding a list nested `depth` deep was sent.
    QCoro::Task<Json> sendDeep(Conversation chat, int depth);
    // {"ok"}; the process ends by SIGKILL at the next event of `action`.
    Json dieAt(QString action);

    QPointer<AppState> m_state;
};

} // namespace velkani::test
