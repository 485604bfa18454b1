#pragma once

// Items the relay holds for an account until one of its sockets acknowledges
// them. An item is addressed to an account and, optionally, to one of its
// devices; an item without a device is for every device of the account.
// Implementations: MemoryItemQueue below (tests, the plain local run) and a
// persistent one over the relay database.

#include "app/util/json.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velkani::relay {

struct QueuedItem {
    QString id; // delivery id, unique within the queue
    QString account; // recipient account id
    std::optional<QString> device; // recipient device id; none: every device
    Json payload; // the item as the recipient receives it (without "id")
};

class ItemQueue {
public:
    using Listener = std::function<void(const QueuedItem&)>;

    virtual ~ItemQueue() = default;

    // Stores the item and returns it with its new delivery id; then tells the
    // listener, so connected sockets of the recipient can be served at once.
    virtual QueuedItem enqueue(const QString& account, const std::optional<QString>& device, Json payload) = 0;
    struct NewItem {
        QString account;
        std::optional<QString> device;
        Json payload;
    };
    // Stores the items, in order, as one step (one write for a whole batch),
    // then tells the listener of each.
    virtual void enqueueAll(std::vector<NewItem> items)
    {
        for (NewItem& item : items)
            enqueue(item.account, item.device, std::move(item.payload));
    }
    // Unacknowledged items of the account, oldest first. With a device, only
    // items for that device or for every device; without, all of them.
    virtual std::vector<QueuedItem> pending(const QString& account, const std::optional<QString>& device) const = 0;
    // Forgets the item when it belongs to the account; false when there was none.
    virtual bool acknowledge(const QString& account, const QString& id) = 0;

    // One listener; a later call replaces it.
    void setListener(Listener listener) { m_listener = std::move(listener); }

protected:
    void notifyEnqueued(const QueuedItem& item) const
    {
        if (m_listener)
            m_listener(item);
    }

private:
    Listener m_listener;
};

// Keeps items in memory, in arrival order; lost when the server stops.
class MemoryItemQueue : public ItemQueue {
public:
    QueuedItem enqueue(const QString& account, const std::optional<QString>& device, Json payload) override;
    std::vector<QueuedItem> pending(const QString& account, const std::optional<QString>& device) const override;
    bool acknowledge(const QString& account, const QString& id) override;

private:
    std::vector<QueuedItem> m_items;
};

// A fresh delivery id: 16 random bytes as lower-case hex.
QString newItemId();

} // namespace velkani::relay
