#pragma once

// What a peer program does for the public-Echo requests of its test: agree
// to how Echoes work, report its poster key of an Echo, attune, load an
// Echo's posts, and report its public-Echo state; upload pictures, post,
// refresh a minute later, fetch a picture by its address, moderate and
// review; and, over a recording notification service in place of the
// desktop's, report the notifications shown and tap one. Main thread only.

#include "app/models/public_echo_records.h"
#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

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
    // "echoUpload" {id, b64} -> {"media"}; "echoPost" {id, body, title,
    // media, parent} -> {"notice"}; "echoRefresh" {id} (the clock a minute
    // on) and "echoPending" {id} -> {"posts": [{"id", "title", "tag",
    // "media", "status", "removed", "reverbs", "amp"}]}; "echoPicture" {id,
    // media} -> {"sha"} of the bytes at the media address; "echoModerate"
    // {id, what, target}, "echoReview" {id, post, approve} -> {"ok"};
    // "echoNotices" -> {"shown": [{"id", "body", "payload", "lines"}]};
    // "echoTap" {payload} -> {"request"}: the Echo the app was asked to open.
    QCoro::Task<Json> answer(Json request);

private:
    Json postsOf(const QString& echoId) const;
    static Json described(const std::vector<EchoPost>& posts);
    QCoro::Task<Json> answerRunning(Json request);

    QPointer<AppState> m_state;
};

} // namespace velkani::test
