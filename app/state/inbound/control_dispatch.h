#pragma once

// One-to-one controls from a peer, as the inbound road hands them over, each
// routed by its op: the sealing announcement and the device list go to the
// session layer's receiving side, "pres_sync" (only from the user's own
// account) to presence, "rcpt" becomes one receipt per wire id, "typing"
// sets the chat's typing flag, the peer's settings, calls, stories and
// devices go to the peer controls, and every other op to the message
// operations on its target. An op whose handler is not wired is only logged.
// Main thread only.

#include "app/state/inbound/receipts_in.h"
#include "app/state/inbound/stored_control_effects.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct ControlDispatchPorts {
    // Op "sealed": how to send to the peer with sealed sender.
    std::function<QCoro::Task<>(QString from, Json ctl)> learnSealed;
    // Op "devlist": the peer's current devices; its answer may send.
    std::function<QCoro::Task<>(QString peer, Json ctl)> applyDevlist;
    // Op "typing": the chat's typing flag, cleared by a timer when left on.
    std::function<void(const QString& conversationId, bool on)> peerTyping;
    // Op "pres_sync" from another device of the user's own account.
    std::function<void(const Json& ctl)> presSync;
    // Whether `op` is one of the peer's controls (its settings, calls,
    // stories and devices), which go to peerControl.
    std::function<bool(const QString& op)> peerControlHandles;
    // The ops peerControlHandles names, for the peer's conversation.
    std::function<QCoro::Task<>(QString peer, QString conversationId, Json ctl, std::optional<qint64> relayAtMs)>
        peerControl;
    // Every other op: an operation on the message the control targets.
    std::function<QCoro::Task<>(QString peer, QString conversationId, Json ctl)> messageOp;
    // An unsend from a sender without a conversation: its message, should it
    // arrive later, is dropped.
    std::function<void(const QString& from, const QString& target)> deletedAhead;
};

class ControlDispatch {
public:
    ControlDispatch(ControlContext context, ReceiptsIn& receipts, ControlDispatchPorts ports);

    // Never fails. Waits for what it writes here (receipts, the sealing key)
    // and for the handlers it hands the control to; the device list's
    // handling, which may answer the peer, is only started. Every op but
    // "sealed" and "pres_sync" needs a conversation with `from`. `relayAtMs`
    // is when the relay took the envelope, when known.
    QCoro::Task<> apply(QString from, Json ctl, std::optional<qint64> relayAtMs = std::nullopt);

private:
    // Whether `op` goes to the peer controls.
    bool isPeerControl(const QString& op) const;
    // Whether the handler of `op` (past the conversation check) is wired.
    bool wired(const QString& op) const;
    // Receipts for my messages; each names `from` as its sender, so a peer
    // raises only messages of its own conversation.
    QCoro::Task<> applyReceipts(QString from, Json ctl);

    ControlContext m_context;
    ReceiptsIn& m_receipts;
    ControlDispatchPorts m_ports;
};

} // namespace velkani
