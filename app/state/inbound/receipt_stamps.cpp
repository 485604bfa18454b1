/*
 * Sets receipt times on a message in memory and then stores the same values. stampReceiptTimes
 * decides what is still unset, and stampOwnMessage passes on just that.
 */
#include "app/state/inbound/receipt_stamps.h"

#include "app/data/message_store.h"
#include "app/util/clock.h"

#include <algorithm>

namespace velkani {

std::optional<StampedTimes> stampReceiptTimes(Message& m, MessageStatus status)
{
    // One clock reading serves both times, so a read with no earlier delivery gets two equal
    // stamps.
    const qint64 now = Clock::instance().nowMs();
    StampedTimes stamped;
    if (status == MessageStatus::read) {
        if (m.readAt())
            return std::nullopt;
        stamped.read = now;
        if (!m.deliveredAt())
            stamped.delivered = now;
    } else if (status == MessageStatus::delivered) {
        if (m.deliveredAt())
            return std::nullopt;
        stamped.delivered = now;
    } else {
        return std::nullopt;
    }
    if (stamped.read)
        m.setReadAt(stamped.read);
    if (stamped.delivered)
        m.setDeliveredAt(stamped.delivered);
    return stamped;
}

QCoro::Task<> stampOwnMessage(ControlContext context, QString conversationId, QString messageId, MessageStatus status)
{
    Conversation* conversation = findConversation(context, conversationId);
    if (!conversation)
        co_return;
    QList<Message>& messages = conversation->messages();
    const auto own = std::find_if(
        messages.begin(), messages.end(), [&](const Message& m) { return m.mine() && m.id() == messageId; });
    if (own == messages.end())
        co_return;
    // The message is stamped before the store is looked at, so the times show in memory even when
    // there is no store.
    const std::optional<StampedTimes> stamped = stampReceiptTimes(*own, status);
    MessageStore* store = context.store();
    if (!stamped || !store)
        co_return;
    // A time that was not set goes along empty. After this wait neither own nor conversation is
    // used, as a change to the lists could leave them dangling.
    auto storing = store->setReceiptTimes(conversationId, messageId, stamped->delivered, stamped->read, std::nullopt);
    co_await std::move(storing);
}

} // namespace velkani
