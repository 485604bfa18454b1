/*
 * Implements the map as a vector searched from the front, and the readers that give a fallback
 * when a value holds another type.
 */
#include "channels/encodable_value.h"

namespace velkani::channels {

EncodableMap::EncodableMap(std::initializer_list<Entry> entries)
{
    for (const auto& entry : entries)
        set(entry.first, entry.second);
}

void EncodableMap::set(const QString& key, EncodableValue value)
{
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            // Replacing keeps the key's position: setting a, b, then a again leaves the order a,
            // b.
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

// The result points into the vector, so a set() that appends may invalidate it.
const EncodableValue* EncodableMap::find(QStringView key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

size_t EncodableMap::size() const
{
    return m_entries.size();
}

bool EncodableMap::operator==(const EncodableMap& other) const
{
    // Order counts: the same pairs inserted in another order compare unequal.
    return m_entries == other.m_entries;
}

QString EncodableValue::toString(const QString& fallback) const
{
    const auto* s = get<QString>();
    return s ? *s : fallback;
}

std::int64_t EncodableValue::toInt(std::int64_t fallback) const
{
    // Nothing is converted: a held double 3.0 gives the fallback.
    const auto* i = get<std::int64_t>();
    return i ? *i : fallback;
}

bool EncodableValue::toBool(bool fallback) const
{
    const auto* b = get<bool>();
    return b ? *b : fallback;
}

} // namespace velkani::channels
