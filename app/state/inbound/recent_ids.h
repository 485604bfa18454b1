#pragma once

// A bounded map of ids to counts that remembers the order ids first came
// in: adding an id beyond the bound forgets the oldest one. Main thread only.

#include <QHash>
#include <QString>

#include <deque>

namespace velkani {

class RecentIds {
public:
    explicit RecentIds(size_t bound) : m_bound(bound) { }

    bool contains(const QString& id) const { return m_counts.contains(id); }
    // 0 for an id not held.
    int count(const QString& id) const { return m_counts.value(id, 0); }
    // Sets the id's count; a new id goes last and may push out the oldest.
    void set(const QString& id, int count)
    {
        if (!m_counts.contains(id)) {
            m_order.push_back(id);
            if (m_order.size() > m_bound) {
                m_counts.remove(m_order.front());
                m_order.pop_front();
            }
        }
        m_counts.insert(id, count);
    }
    void remove(const QString& id)
    {
        if (m_counts.remove(id) > 0)
            std::erase(m_order, id);
    }
    void clear()
    {
        m_counts.clear();
        m_order.clear();
    }
    size_t size() const { return m_order.size(); }

private:
    size_t m_bound;
    QHash<QString, int> m_counts;
    std::deque<QString> m_order;
};

} // namespace velkani
