#pragma once

// DiscoveryTokenCache: the private-discovery state kept between runs: for
// each phone number its discovery tag and its sealed box (base64url), plus
// the cache's key text. Stored as one JSON text {"k", "t", "b"}, in that
// key order.

#include <QString>

#include <map>
#include <optional>

namespace velkani {

class DiscoveryTokenCache {
public:
    using TextMap = std::map<QString, QString>;

    // Discovery tag and sealed box of each phone number; the discovery
    // code reads and changes them in place.
    TextMap& tags() { return m_t; }
    const TextMap& tags() const { return m_t; }
    TextMap& boxes() { return m_b; }
    const TextMap& boxes() const { return m_b; }
    const std::optional<QString>& key() const { return m_k; }
    void setKey(std::optional<QString> key) { m_k = std::move(key); }

    // Replaces the whole content. A null or empty text gives an empty
    // cache; so does any text that is not an object with a text or null
    // "k" — never a half-loaded one. Entries of "t" and "b" that are not
    // text to text are skipped. Never throws.
    void loadJson(const QString& text);
    QString toJson() const;

private:
    void clear();

    TextMap m_t;
    TextMap m_b;
    std::optional<QString> m_k;
};

} // namespace velkani
