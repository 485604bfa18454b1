#pragma once

// The delivered and read times a receipt stamps on one of the user's own
// messages: each time is set once, and a read receipt also stamps the
// delivery when no delivered receipt came first (a message its recipients
// read was delivered to them). Shared by the one-to-one receipts and the
// group read receipts.

#include "app/models/message.h"
#include "app/state/inbound/stored_control_effects.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// The receipt times a stamp set in memory, to be stored.
struct StampedTimes {
    std::optional<qint64> delivered;
    std::optional<qint64> read;
};

// Sets the times of `status` (delivered or read) on the message at the
// clock's now; none when there was nothing to set.
std::optional<StampedTimes> stampReceiptTimes(Message& message, MessageStatus status);

// Stamps the times of `status` on the user's own loaded message and stores
// what it set.
QCoro::Task<> stampOwnMessage(ControlContext context, QString conversationId, QString messageId, MessageStatus status);

} // namespace velkani
