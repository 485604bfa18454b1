/*
 * Remembers pairs of sender and wire id for a limited time, with a map for the expiry and a vector
 * for the order of eviction. Every key stands in both, so each removal has to touch both; note
 * relies on this when it reads the found iterator unchecked.
 */
#include "app/state/inbound/deleted_ahead_list.h"

#include "app/util/clock.h"

#include <algorithm>

namespace velkani {

void DeletedAheadList::note(const QString& from, const QString& wire)
{
    const qint64 now = Clock::instance().nowMs();
    std::erase_if(m_order, [&](const QString& key) {
        const auto it = m_expiry.find(key);
        if (it->second >= now)
            return false;
        m_expiry.erase(it);
        return true;
    });
    const QString key = keyOf(from, wire);
    // Noting a known pair again only renews its expiry; it keeps its old place in the order.
    if (m_expiry.insert_or_assign(key, now + kKeep.count()).second)
        m_order.push_back(key);
    while (m_order.size() > kMaxEntries) {
        m_expiry.erase(m_order.front());
        m_order.erase(m_order.begin());
    }
}

bool DeletedAheadList::contains(const QString& from, const QString& wire)
{
    const QString key = keyOf(from, wire);
    const auto it = m_expiry.find(key);
    if (it == m_expiry.end())
        return false;
    if (it->second >= Clock::instance().nowMs())
        return true;
    erase(key);
    return false;
}

void DeletedAheadList::erase(const QString& key)
{
    m_expiry.erase(key);
    std::erase(m_order, key);
}

} // namespace velkani
