#pragma once

// The statuses the send road gives the user's own messages, written
// grouped: while one write is on the database thread, the statuses asked
// meanwhile collect and go together in the next, in one transaction, so a
// burst of relay answers costs a few commits instead of one each. The store
// only ever raises a status, so the order the writes land in does not
// matter. A write that fails is logged; the status stays in memory. Main
// thread only.

#include "app/data/receipt_writes.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;

class StatusWrites {
public:
    // `store` answers the open store, or null once it is gone.
    explicit StatusWrites(std::function<MessageStore*()> store);

    void raise(const QString& conversationId, const QString& messageId, MessageStatus status);

private:
    struct Queue {
        std::function<MessageStore*()> store;
        ReceiptWrites pending;
        bool writing = false;
    };
    // Writes the pending statuses until none are left; the queue outlives
    // its owner while a write runs.
    static QCoro::Task<> drain(std::shared_ptr<Queue> queue);

    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

} // namespace velkani
