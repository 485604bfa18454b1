/*
 * Queues raised message statuses and writes them to the store in batches from a single drain
 * coroutine. A raise that finds no drain running starts one; otherwise its row waits in the shared
 * queue.
 */
#include "app/state/send/status_writes.h"

#include "app/data/message_store.h"
#include "app/diag/event_log.h"

#include <utility>

namespace velkani {

StatusWrites::StatusWrites(std::function<MessageStore*()> store)
{
    m_queue->store = std::move(store);
}

void StatusWrites::raise(const QString& conversationId, const QString& messageId, MessageStatus status)
{
    m_queue->pending.rows.push_back(ReceiptRowWrite { conversationId, messageId, status });
    if (m_queue->writing)
        return;
    auto draining = drain(m_queue);
    Q_UNUSED(draining);
}

QCoro::Task<> StatusWrites::drain(std::shared_ptr<Queue> queue)
{
    // Set before the first co_await, so a raise during a write only appends and the loop takes its
    // row next.
    queue->writing = true;
    while (!queue->pending.empty()) {
        // Leaves an empty pending for the next batch.
        ReceiptWrites batch = std::exchange(queue->pending, ReceiptWrites {});
        MessageStore* store = queue->store();
        if (!store)
            break;
        try {
            auto storing = store->storeReceipts(std::move(batch));
            co_await std::move(storing);
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"status_write_fail", error);
        }
    }
    queue->pending = ReceiptWrites {};
    queue->writing = false;
}

} // namespace velkani
