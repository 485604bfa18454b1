#pragma once

// What a peer program does for the Flash requests of its test: post a text,
// picture, video or audio Flash, read the story lists, view, react to and
// reply to a received Flash, take an own one down, hash a fetched image and
// move the clock on. Items are named by their author ("" for the user's own) and id.
// Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>
#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerFlashOps {
public:
    explicit PeerFlashOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // "flashPost" {text} -> {"ok"}; "flashPostMedia" {kind: "image" (the
    // default), "video" or "audio", b64} -> {"posted"};
    // "flashList" {author} and "flashHistory" -> {"items": [{"id", "kind",
    // "text", "viewed", "viewers", "reactions", "repliers", "ts",
    // "expires"}]}; "flashAuthors" -> {"authors", "unviewed"};
    // "flashView", "flashReact" {emoji}, "flashReply" {text}, "flashRemove",
    // "flashDelete" {author, id} -> {"ok"}; "flashImage" {author, id} ->
    // {"sha"}; "flashClock" {aheadMs} -> {"ok"}.
    QCoro::Task<Json> answer(Json request);

private:
    QPointer<AppState> m_state;
};

} // namespace velkani::test
