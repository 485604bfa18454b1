/*
 * Keeps undelivered items in a plain vector whose order is the arrival order, so listing and
 * acknowledging are linear scans.
 */
#include "relay/item_queue.h"

#include <QRandomGenerator>

#include <algorithm>

namespace velkani::relay {

QString newItemId()
{
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

QueuedItem MemoryItemQueue::enqueue(const QString& account, const std::optional<QString>& device, Json payload)
{
    QueuedItem item { newItemId(), account, device, std::move(payload) };
    m_items.push_back(item);
    // The item is stored before the listener hears of it, and the listener gets the local copy, so
    // acknowledging from inside it cannot invalidate the reference.
    notifyEnqueued(item);
    return item;
}

std::vector<QueuedItem> MemoryItemQueue::pending(const QString& account, const std::optional<QString>& device) const
{
    std::vector<QueuedItem> out;
    for (const QueuedItem& item : m_items) {
        if (item.account == account && (!device || !item.device || item.device == device))
            out.push_back(item);
    }
    return out;
}

bool MemoryItemQueue::acknowledge(const QString& account, const QString& id)
{
    // The account must match too: knowing an id is not enough to remove another account's item.
    const auto it = std::find_if(m_items.begin(), m_items.end(),
        [&](const QueuedItem& item) { return item.id == id && item.account == account; });
    if (it == m_items.end())
        return false;
    m_items.erase(it);
    return true;
}

} // namespace velkani::relay
