#pragma once

// What a peer program does for the private-Echo requests of its test: start
// an Echo the user conducts, share its link, attune by a link, read an Echo's
// chat, post and amplify, rotate the Acoustic Key and fade. An Echo is named
// by its group id ("group"). Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>
#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerPrivateEchoOps {
public:
    explicit PeerPrivateEchoOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // "pechoStart" {handle} -> {"group"}; "pechoLink" {group} -> {"link"};
    // "pechoAttune" {link} -> {"ok"}; "pechoChat" {group} -> {"exists",
    // "members", "picture" (the group picture is stored), "messages":
    // [{"text", "tag", "mine", "amplified", "wire", "parent"}]};
    // "pechoPost" {group, text}, "pechoAmplify" {group, text}, "pechoRotate"
    // and "pechoFade" {group} -> {"ok"}; "pechoTag" {group} -> {"tag"}.
    QCoro::Task<Json> answer(Json request);

private:
    QPointer<AppState> m_state;
};

} // namespace velkani::test
