#pragma once

// What a peer program does for the own-device requests of its tests:
// linking this installation to an account as the link screen does (begin,
// then polls until linked, then onboarding completed); an edit of the last
// own message to a peer, whose copy goes to the other devices; and for the
// archive transfer,
// this device and the account's others as the relay lists them, the two
// sides of one transfer of a given file prepared and started without
// waiting, the history transfer's "Get my chats" and the answers to its
// invite, and where the transfer stands with the received file's length
// and digest and what the temporary folder holds. Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerOwnDeviceOps {
public:
    explicit PeerOwnDeviceOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    QCoro::Task<Json> answer(Json request);

private:
    // "linkBegin": {"qr", "code"} of the request.
    QCoro::Task<Json> linkBegin();
    // "linkPoll": {"linked"}, or {"error": the failure's sentence}.
    QCoro::Task<Json> linkPoll();
    // "editLast" {"with": account, "text"}: {"wireId"} of the edited message.
    QCoro::Task<Json> editLast(Json request);
    // {"device": this device, "devices": [the account's device ids]} once
    // the list was fetched again.
    QCoro::Task<Json> devices();
    // "xfPrepareSend" {"device", "path"}: {"sid"} of the new session.
    Json prepareSend(const Json& request);
    // "xfBeginSend": the prepared archive starts streaming.
    Json beginSend();
    // "xfReceive" {"device", "sid", "bytes"[, "import": true]}: the
    // receiving side waits for the offer; the received file stays for the
    // test to read, or with "import" is imported as the history transfer
    // does and then deleted.
    Json receive(const Json& request);
    // "xfAccept" and "xfReject": the user's answers to the pending invite.
    QCoro::Task<Json> answerInvite(bool accept);
    // {"phase", "error", "done", "total", "sid", "awaiting", "invite", "tmp":
    // [the temporary folder's file names]}, with {"file": {"size", "sha256"}}
    // of the session's receive file once it is in.
    Json status() const;

    QPointer<AppState> m_state;
};

} // namespace velkani::test
