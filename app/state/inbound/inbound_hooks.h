#pragma once

// What the inbound family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/state/inbound/group_controls.h"
#include "app/state/inbound/incoming_story.h"
#include "app/state/inbound/peer_pictures_in.h"
#include "app/state/inbound/stored_control_effects.h"
#include "app/state/sessions/session_repair.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SessionLayer;

// What the receiving side of the session layer is built over.
struct InboundLayerSources {
    // The session layer whose keys, devices, queue and sessions it shares.
    std::function<SessionLayer&()> sessionLayer;
    // The state's maps of the handles and statuses peers announced.
    std::function<std::map<QString, QString>&()> peerHandles;
    std::function<std::map<QString, QString>&()> peerStatuses;
    // What the session repairs send and read; the family itself fills the
    // channel, the controls, the ciphertexts, the redrive and the device
    // list, which go through the relay, send and account families.
    RepairPorts repair;
    // The live channel has joined, for the session status.
    std::function<bool()> relayConnected;
};

// Where the one-to-one control dispatcher hands what is not the inbound
// family's own.
struct InboundControlSources {
    // Op "pres_sync" from another device of the user's own account.
    std::function<void(const Json& ctl)> presSync;
    // The peer controls' ops (PeerControls::handles), and their handler.
    std::function<bool(const QString& op)> peerControlHandles;
    std::function<QCoro::Task<>(QString peer, QString conversationId, Json ctl, std::optional<qint64> relayAtMs)>
        peerControl;
    // Every other op: the message operations on its target.
    std::function<QCoro::Task<>(QString peer, QString conversationId, Json ctl)> messageOp;
};

// What receipts and typing out read of the state; they send through the
// send family, the session layer and the relay channel themselves.
struct InboundReceiptSources {
    std::function<bool(const QString& peer)> blocked;
    std::function<bool(const QString& peer)> isRequest;
    // Stores that a read receipt for the message was queued.
    std::function<void(const QString& conversationId, const QString& messageId)> markReadReceiptSent;
};

struct InboundHooks {
    InboundLayerSources layer;
    // The database, the conversations and the account the controls and
    // receipts work on.
    ControlContext controls;
    // What the shared control effects and the group controls hand to other
    // families; the family itself fills the receipts and the focus view's.
    ControlSeams effects;
    GroupControlSeams group;
    InboundControlSources dispatch;
    // Where a peer's arriving story is kept.
    IncomingStorySources story;
    InboundReceiptSources receipts;
    // What a peer's face card and picture read and keep.
    PeerPictureSources pictures;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
