#pragma once

// What receipts write to the user's own messages (the peers' receipts, and
// the relay's answer that makes a message sent), collected so that many of
// them reach the message database in one transaction.

#include "app/models/message.h"

#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velkani {

// The receipt writes of one message (conversation id, local id): the status
// raised, never lowered; the receipt times set where the row has none yet;
// the delivered set replaced.
struct ReceiptRowWrite {
    QString conversationId;
    QString messageId;
    std::optional<MessageStatus> status;
    std::optional<qint64> delivered;
    std::optional<qint64> read;
    std::optional<QSet<QString>> deliveredBy;
};

struct ReceiptWrites {
    std::vector<ReceiptRowWrite> rows;
    // Receipts for wire ids not among the loaded messages: the own rows of
    // each wire id raised as MessageStore::upgradeStatusByWire raises them.
    std::vector<std::pair<QString, MessageStatus>> byWire;

    bool empty() const { return rows.empty() && byWire.empty(); }
};

} // namespace velkani
