#pragma once

// Delivery and read receipts for the user's own messages, and the peers'
// typing events of the live channel. A receipt only ever raises a message's
// status and stamps each receipt time once; a receipt for a message that is
// not loaded raises the stored row and is remembered, so that a copy the
// user sent from another device, arriving later, takes its status. Main
// thread only.

#include "app/data/receipt_writes.h"
#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/state/inbound/stored_control_effects.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace velkani {

// The first conversation whose contact has this account id, or null (also
// while the conversations are not loaded).
Conversation* connectedConversation(QList<Conversation>* conversations, const QString& accountId);
inline Conversation* connectedConversation(const ControlContext& context, const QString& accountId)
{
    return connectedConversation(context.conversations(), accountId);
}

// Receipts for wire ids not found among the loaded messages, in the order
// they last arrived; kept in memory only.
class EarlyReceipts {
public:
    // Beyond this many the oldest goes: receipts may name any wire id.
    static constexpr qsizetype kLimit = 300;

    // The entry moves to the newest end, keeping the higher status.
    void record(const QString& wire, MessageStatus status);
    // What a self-synced copy of `wire` takes (delivered, read, else sent);
    // the entry goes. None when nothing was received for it.
    std::optional<MessageStatus> take(const QString& wire);
    std::optional<MessageStatus> statusOf(const QString& wire) const;
    // Oldest first.
    QStringList wires() const;

private:
    std::vector<std::pair<QString, MessageStatus>> m_entries;
};

class ReceiptsIn {
public:
    explicit ReceiptsIn(ControlContext context);

    // A receipt {"id": wire id, "kind": "read" or any other text for
    // delivered, "from": optional account}. A "from" that is neither the
    // user nor the one-to-one partner (nor a member, for a group) changes
    // nothing. Memory changes before the first wait; store writes follow.
    // `log` false leaves the "receipt_in" line to the caller.
    QCoro::Task<> handleReceipt(Json receipt, bool log = true);
    // The receipts of one kind for several wire ids from one sender, as
    // handleReceipt each: every change in memory, with one notification,
    // before the first wait; then the rows in one store write. Nothing is
    // logged.
    QCoro::Task<> handleReceipts(QStringList wires, QString kind, QString from);
    // Stamps the times a status gives an own message that has none yet: read
    // also sets an empty delivered time to the same instant.
    QCoro::Task<> stampReceipt(QString conversationId, QString messageId, MessageStatus status);
    // A live typing event {"from", "state"}: the partner's typing flag
    // follows whether "state" is "start".
    void handleTyping(const Json& event);

    EarlyReceipts& early() { return m_early; }
    const EarlyReceipts& early() const { return m_early; }

private:
    // One receipt in memory; what the store must write for it goes to
    // `writes`. Whether a loaded message changed.
    bool raise(const QString& wire, MessageStatus status, const QString& from, ReceiptWrites& writes);

    ControlContext m_context;
    EarlyReceipts m_early;
};

} // namespace velkani
