#pragma once

// A small map from a part of a skin to a colour code that keeps the order in
// which parts were set (the stored form writes them in that order) but
// compares and hashes independently of it.

#include <QHashFunctions>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace velkani {

template <typename Part> class PartCodes {
public:
    using Entry = std::pair<Part, qint64>;

    const std::vector<Entry>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }

    std::optional<qint64> get(Part part) const
    {
        const auto it = find(part);
        return it == m_entries.end() ? std::nullopt : std::optional<qint64>(it->second);
    }
    // A part set again keeps its place.
    void set(Part part, qint64 code)
    {
        const auto it
            = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == part; });
        if (it == m_entries.end())
            m_entries.emplace_back(part, code);
        else
            it->second = code;
    }
    void remove(Part part)
    {
        std::erase_if(m_entries, [&](const Entry& e) { return e.first == part; });
    }

    bool operator==(const PartCodes& other) const
    {
        return size() == other.size()
            && std::all_of(other.m_entries.begin(), other.m_entries.end(),
                [&](const Entry& e) { return get(e.first) == e.second; });
    }

    size_t hash() const
    {
        size_t h = 0;
        for (const Entry& e : m_entries)
            h += qHashMulti(0, int(e.first), e.second); // a sum does not see the order
        return h;
    }

private:
    auto find(Part part) const
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.first == part; });
    }

    std::vector<Entry> m_entries;
};

} // namespace velkani
