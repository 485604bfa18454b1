/*
 * Keeps header fields in a flat list, lowering names both on entry and on lookup so that matching
 * is a plain byte comparison. Repeated names from add() stay side by side, and get() answers the
 * earliest.
 */
#include "app/net/transport/http_types.h"

#include <algorithm>

namespace velkani {

void HttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    // Removing first means a replaced header moves to the end of the list.
    remove(name);
    add(name, value);
}

void HttpHeaders::add(const QByteArray& name, const QByteArray& value)
{
    m_items.emplace_back(name.toLower(), value);
}

void HttpHeaders::remove(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    std::erase_if(m_items, [&](const Item& item) { return item.first == lower; });
}

std::optional<QByteArray> HttpHeaders::get(const QByteArray& name) const
{
    const QByteArray lower = name.toLower();
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) { return item.first == lower; });
    if (it == m_items.end())
        return std::nullopt;
    return it->second;
}

} // namespace velkani
