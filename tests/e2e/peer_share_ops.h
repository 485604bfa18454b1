#pragma once

// What a peer program does for the recovery-piece requests of its tests:
// the split among chosen chats, taking every piece back, what it gives out
// and holds (each held piece with its text form, as a holder shows it), and
// a rebuild from piece texts. Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerShareOps {
public:
    explicit PeerShareOps(AppState& state) : m_state(&state) { }

    // Also "blockContact", the contact's block switch for "with".
    static bool handles(const std::string& op);
    QCoro::Task<Json> answer(Json request);

private:
    // {"ok": true}, or {"error": the sentence}, for "ids" (chat ids) and "threshold".
    QCoro::Task<Json> setUp(Json request);
    QCoro::Task<Json> takeBack();
    // {"fp", "threshold", "holders": [...], "held": [{..., "text"}]}.
    Json shares() const;
    // {"words": the rebuilt phrase or null} from "texts".
    static Json rebuild(const Json& request);

    QPointer<AppState> m_state;
};

} // namespace velkani::test
