#pragma once

// What a peer program does for the call requests of its test, through the
// state's call family and engines as the call screens and notifications
// reach them: placing, answering, declining and hanging up a one-to-one
// call, starting, joining and leaving a group call, a notification action,
// the call settings, and what the engines, their media and the call log
// show. Main thread only.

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
    // Each answers {"ok"} unless said otherwise:
    // "call" {with, video?}; "callAnswer"; "callDecline"; "callHangUp";
    // "callRekeyReceiver": the one-to-one calls from now on receive under a
    // key of their own (rekeyed_connection.h);
    // "callNotice" {action, group?}: the incoming-call notification's
    // action, as the notification service hands it back; with "group", a
    // group ring's action for the newest ring's key;
    // "callMissedTap" {with}: a tap on the missed-call notification of that caller;
    // "groupCallStart" {group, video?}, "groupCallJoin" {group} -> {"ok": joined};
    // "groupCallLeave";
    // "callSettings" {ringtone?, contactRingtone? {with, choice}, callerTune?,
    // hidePeerId?, hideMyId?, noiseCancel?}: each through its setter;
    // "callState" -> {"phase", "endReason", "connected" (the call's clock
    // runs), "show", "video" (a video call), "live" (the relay channel has
    // joined), "ring" (the sound playing), "micSuppression" (the
    // microphone pipeline's noise suppression), "e2ee" {started, off,
    // failed, cryptors: [state]}, "media": [{kind, decoded, refused}],
    // "route": [{local, remote}] (candidate types of the pairs in use),
    // "log": [{peer, incoming, connected, reason, video, duration}],
    // "notices": [{id, title, body, payload}]};
    // "groupCallState" -> {"phase", "gid", "sealed", "ringing": [group id],
    // "endNotice" (taken, as the chat's call bar takes it), "legs": [{peer,
    // connected, media}]}.
    QCoro::Task<Json> answer(Json request);

private:
    QCoro::Task<Json> callState();
    QCoro::Task<Json> groupCallState();
    QCoro::Task<> applySettings(Json request);

    QPointer<AppState> m_state;
};

} // namespace velkani::test
