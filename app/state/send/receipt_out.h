#pragma once

// Delivery and read receipts out. One-to-one receipts are batched per peer:
// the first receipt queued arms the peer's one timer (a random delay from the
// secure generator, by the kind that armed it) and everything queued until it
// fires goes in one flush: plain relay receipts first toward a peer that takes
// no sealed delivery, then one sealed "rcpt" control per kind. Group read
// receipts go to each sender at once. Nothing goes to a blocked peer or to a
// pending contact request. Main thread only.

#include "app/models/conversation.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

struct ReceiptOutPorts {
    std::function<bool(const QString& peer)> blocked;
    std::function<bool(const QString& peer)> isRequest;
    // Whether a relay channel exists.
    std::function<bool()> hasChannel;
    // Whether the peer takes sealed-sender delivery.
    std::function<bool(const QString& peer)> sealedPeer;
    // The conversation with the peer's account, when there is one.
    std::function<std::optional<Conversation>(const QString& peer)> connected;
    // Sends a one-to-one control without waking the peer's devices.
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendControl;
    // Seals bytes to every device of the account, without waking them.
    std::function<QCoro::Task<>(QString peer, QByteArray payload)> sealFanOut;
    // The relay's plain receipt event.
    std::function<void(const QString& peer, const QString& wire, const QString& kind)> plainReceipt;
    // Stores that a read receipt for the message was queued.
    std::function<void(const QString& conversationId, const QString& messageId)> markReadReceiptSent;
};

class ReceiptOut {
public:
    static constexpr int kReemitPeers = 10;
    static constexpr int kReemitPerKind = 50;

    explicit ReceiptOut(ReceiptOutPorts ports);

    // Queues receipts of one kind ("delivered", "read") for the peer's
    // messages of these wire ids; they ride with the peer's armed timer.
    void batch(const QString& peer, const QStringList& wires, const QString& kind);
    // The delay before a batch armed by `kind` is sent: "read" 500 to 2999 ms,
    // any other kind 1500 to 6499 ms.
    static std::chrono::milliseconds delayOf(const QString& kind);
    // Sends and forgets the peer's pending receipts.
    QCoro::Task<> flush(QString peer);
    // The receipts of a conversation being marked read: its peer's messages
    // not yet receipted get a read receipt (one-to-one batched, in a group
    // one "grp_read" per sender still a member, at once).
    void markRead(Conversation& conversation);
    // Once per run, at a join (with a channel): the last day's receipts of every
    // one-to-one chat again, at most 10 peers and the newest 50 per kind.
    void reemit(const QList<Conversation>& conversations);

    bool armed(const QString& peer) const { return m_timers.count(peer) > 0; }
    bool reemitted() const { return m_reemitted; }

private:
    // Kind → wire ids, in the order they were queued.
    using Pending = std::map<QString, QStringList>;

    struct ReadMark {
        QString sender;
        QString wire;
    };
    // Marks the conversation's unreceipted incoming messages (with a sender
    // when `needSender`) as receipted, in memory and in the store.
    std::vector<ReadMark> takeReadMarks(Conversation& conversation, bool needSender);
    void groupRead(Conversation& conversation);

    ReceiptOutPorts m_ports;
    std::map<QString, Pending> m_pending;
    std::map<QString, std::unique_ptr<ScheduledCall>> m_timers;
    // The timer that fired, kept until the next one does.
    std::unique_ptr<ScheduledCall> m_fired;
    bool m_reemitted = false;
};

} // namespace velkani
