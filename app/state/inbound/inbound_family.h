#pragma once

// The inbound family as the screens and the other families reach it
// (state.inbound()): the receiving side of the session layer, the controls
// on stored messages with the typing timers and the group controls,
// receipts and typing in with the one-to-one control dispatcher, receipts
// and typing out, a peer's face card, picture and story as they arrive, and
// the early inbox. Built
// by the state over its hooks and the send, relay, account and messages
// families on first use;
// each part is built on its first use. Main thread only.

#include "app/models/message.h"
#include "app/state/inbound/control_dispatch.h"
#include "app/state/inbound/control_families.h"
#include "app/state/inbound/early_inbox.h"
#include "app/state/inbound/inbound_hooks.h"
#include "app/state/inbound/inbound_layer.h"
#include "app/state/inbound/peer_pictures_in.h"
#include "app/state/inbound/receipt_families.h"
#include "app/state/inbound/receipts_in.h"
#include "app/util/json.h"

#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AccountFamily;
class MessagesFamily;
class RelayFamily;
class SendFamily;

class InboundFamily {
public:
    InboundFamily(
        InboundHooks hooks, SendFamily& send, RelayFamily& relay, AccountFamily& account, MessagesFamily& messages);
    ~InboundFamily();
    InboundFamily(const InboundFamily&) = delete;
    InboundFamily& operator=(const InboundFamily&) = delete;

    // ---- the receiving side of the session layer (inbound_layer.h) ----
    // Sealed opening, envelope learning, decryption and repair, session
    // status; built on first use.
    InboundLayer& inboundLayer();
    // The receiving side when it has been built; null before its first use.
    InboundLayer* builtInboundLayer() const { return m_layer.get(); }
    // Drops the receiving side, which holds references into the session
    // layer: it must go before that layer does. The next use builds it over
    // the session layer in force then.
    void dropInboundLayer() { m_layer.reset(); }

    // ---- controls on stored messages (stored_control_effects.h, group_controls.h) ----
    // The shared control effects, the typing timers and the group control
    // dispatcher, built together on first use.
    StoredControlEffects& controlEffects();
    TypingTimers& typingTimers();
    GroupControls& groupControls();

    // ---- receipts and typing in (receipts_in.h, control_dispatch.h) ----
    // A receipt for one of my messages {"id", "kind", "from"} from a relay
    // event or a "rcpt" control; changes memory at once and starts the store
    // writes. `log` false leaves the log line to the caller.
    void _handleReceipt(const Json& receipt, bool log = true);
    // A typing event of the live channel {"from", "state"}.
    void _handleTyping(const Json& event);
    // Stamps the receipt times of `status` on my message, once each.
    QCoro::Task<> _stampReceipt(QString conversationId, QString messageId, MessageStatus status);
    // Receipts for wire ids that were not loaded; a self-synced copy of my
    // message takes its status from here.
    EarlyReceipts& earlyReceipts();
    // One one-to-one control from a peer; never fails.
    QCoro::Task<> _applyControl(QString from, Json ctl, std::optional<qint64> relayAtMs);
    // The delivered receipt of one incoming message; nothing without a wire id.
    void _receiptOut(const QString& peer, const std::optional<QString>& wire);

    // ---- receipts and typing out (receipt_families.h) ----
    // Queues receipts of one kind for the peer's messages of these wire ids.
    void _receiptOutBatch(const QString& peer, const QStringList& wires, const QString& kind);
    // Sends the peer's queued receipts now.
    QCoro::Task<> _flushReceipts(QString peer);
    // Sends again the read receipts of the conversations' unreceipted reads.
    void _reemitReadReceipts();
    // Queues read receipts for the conversation's unread incoming messages.
    void _readReceiptsOf(Conversation& conversation);
    // The user's typing in the conversation, throttled, to its peer or group.
    void sendTyping(const Conversation& conversation, bool on);

    // ---- a peer's face card and picture as they arrive (peer_pictures_in.h) ----
    PeerPicturesIn& peerPictures();

    // ---- a peer's story as it arrives (incoming_story.h) ----
    IncomingStory& incomingStory() { return m_story; }

    // ---- early inbox (early_inbox.h) ----
    // Message events that arrived before the database could take them.
    EarlyInbox& earlyInbox() { return m_earlyInbox; }
    size_t earlyInboxWaiting() const { return m_earlyInbox.waiting(); }

private:
    ControlFamilies& controlFamilies();
    // Receipts in and the dispatcher that hands "rcpt" controls to them,
    // built together on first use.
    ReceiptsIn& receiptsIn();
    ControlDispatch& dispatch();
    ReceiptFamilies& receiptFamilies();

    const InboundHooks m_hooks;
    SendFamily& m_send;
    RelayFamily& m_relay;
    AccountFamily& m_account;
    MessagesFamily& m_messages;
    EarlyInbox m_earlyInbox;
    IncomingStory m_story;
    std::unique_ptr<InboundLayer> m_layer;
    std::unique_ptr<ControlFamilies> m_controls;
    std::unique_ptr<ReceiptsIn> m_receipts;
    std::unique_ptr<ControlDispatch> m_dispatch;
    std::unique_ptr<ReceiptFamilies> m_receiptFamilies;
    std::unique_ptr<PeerPicturesIn> m_pictures;
};

} // namespace velkani
