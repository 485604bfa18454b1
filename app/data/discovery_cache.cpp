/*
 * Reads the cache from one JSON text and writes it back as one. Loading empties the cache first
 * and fills it only once the document and its key have passed their checks, so a rejected text
 * leaves it empty.
 */
#include "app/data/discovery_cache.h"

#include "app/util/json.h"
#include "app/util/json_parse.h"

namespace velkani {
namespace {

void copyTexts(const Json& object, const char* name, DiscoveryTokenCache::TextMap& into)
{
    const auto member = object.find(name);
    // A missing member, or one that is not an object, adds nothing and does not fail the load.
    if (member == object.end() || !member->is_object())
        return;
    for (const auto& [key, value] : member->items()) {
        if (value.is_string())
            into[qstr(key)] = value.get<QString>();
    }
}

Json objectOf(const DiscoveryTokenCache::TextMap& map)
{
    Json object = Json::object();
    for (const auto& [key, value] : map)
        object[key.toStdString()] = value;
    return object;
}

} // namespace

void DiscoveryTokenCache::clear()
{
    m_t.clear();
    m_b.clear();
    m_k.reset();
}

void DiscoveryTokenCache::loadJson(const QString& text)
{
    clear();
    if (text.isEmpty())
        return;
    const std::string utf8 = text.toStdString();
    const Json document = parseJson(utf8);
    if (document.is_discarded() || !document.is_object())
        return;
    const auto key = document.find("k");
    // A missing key passes as null does and leaves m_k unset. A key of another type, such as 5,
    // must end the load before the maps are filled.
    if (key != document.end() && !key->is_null() && !key->is_string())
        return;
    if (key != document.end() && key->is_string())
        m_k = key->get<QString>();
    copyTexts(document, "t", m_t);
    copyTexts(document, "b", m_b);
}

QString DiscoveryTokenCache::toJson() const
{
    Json document = Json::object();
    document["k"] = m_k ? Json(*m_k) : Json(nullptr);
    document["t"] = objectOf(m_t);
    document["b"] = objectOf(m_b);
    return qstr(document.dump());
}

} // namespace velkani
