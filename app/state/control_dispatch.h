#pragma once

// One-to-one controls from a peer, as the inbound road hands them over: the
// sealing announcement and the device list go to the session layer's
// receiving side, "rcpt" becomes one receipt per wire id, "typing" sets the
// chat's typing flag; the other operations are only logged until their
// handlers come. Main thread only.

#include "app/state/receipts_in.h"
#include "app/state/stored_control_effects.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct ControlDispatchPorts {
    // Op "sealed": how to send to the peer with sealed sender.
    std::function<QCoro::Task<>(QString from, Json ctl)> learnSealed;
    // Op "devlist": the peer's current devices; its answer may send.
    std::function<QCoro::Task<>(QString peer, Json ctl)> applyDevlist;
    // Op "typing": the chat's typing flag, cleared by a timer when left on.
    std::function<void(const QString& conversationId, bool on)> peerTyping;
};

class ControlDispatch {
public:
    ControlDispatch(ControlContext context, ReceiptsIn& receipts, ControlDispatchPorts ports);

    // Never fails. Waits for what it writes here (receipts, the sealing key);
    // the device list's handling, which may answer the peer, is only started.
    // Every op but "sealed" needs a conversation with `from`.
    QCoro::Task<> apply(QString from, Json ctl);

private:
    // Receipts for my messages; each names `from` as its sender, so a peer
    // raises only messages of its own conversation.
    QCoro::Task<> applyReceipts(QString from, Json ctl);

    ControlContext m_context;
    ReceiptsIn& m_receipts;
    ControlDispatchPorts m_ports;
};

} // namespace velkani
