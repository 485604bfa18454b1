#pragma once

// What a peer program does for the public-Echo requests of its test: agree
// to how Echoes work, report its poster key of an Echo, attune, load an
// Echo's posts, and report its public-Echo state. Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>
#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerEchoOps {
public:
    explicit PeerEchoOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // "echoConsent" -> {"ok"}; "echoKey" {id} -> {"pn"}; "echoAttune" {echo}
    // and "echoLoad" {id} -> {"posts": [{"id", "views"}]} or {"error"};
    // "echoState" {id} -> {"available", "origin", "attuned", "token",
    // "conductor"}.
    QCoro::Task<Json> answer(Json request);

private:
    Json postsOf(const QString& echoId) const;

    QPointer<AppState> m_state;
};

} // namespace velkani::test
