#pragma once

// The stored form of the public-Echo state (the setting "echo_public"): the
// attuned Echoes, the directory, today's attune tokens, the seen marks, the
// relay's switch and Echo origin, and the user's own posts that wait for
// review. Reading skips a bad element alone and keeps the rest; a token is
// kept only when it is for today; an origin only when it is https.

#include "app/models/public_echo_records.h"
#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace velkani {

// A map keyed by Echo id that keeps insertion order.
template <typename T> class EchoMap {
public:
    T* find(const QString& id)
    {
        for (auto& [key, value] : m_items)
            if (key == id)
                return &value;
        return nullptr;
    }
    const T* find(const QString& id) const { return const_cast<EchoMap*>(this)->find(id); }
    // Replaces the value in place, or appends it.
    void put(const QString& id, T value)
    {
        if (T* kept = find(id))
            *kept = std::move(value);
        else
            m_items.emplace_back(id, std::move(value));
    }
    void erase(const QString& id)
    {
        std::erase_if(m_items, [&](const auto& item) { return item.first == id; });
    }
    bool empty() const { return m_items.empty(); }
    size_t size() const { return m_items.size(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::pair<QString, T>> m_items;
};

struct AttuneToken {
    QString day; // the UTC day it is for
    QString token; // a secret: never logged
};

struct StoredPublicEchoes {
    QString valve = QStringLiteral("off");
    bool open = false;
    std::optional<QString> origin;
    EchoMap<PublicEcho> attuned;
    std::vector<PublicEcho> directory;
    std::optional<qint64> directoryAt;
    EchoMap<AttuneToken> tokens;
    EchoMap<qint64> seen;
    EchoMap<std::vector<EchoPost>> pending;

    // `today` is the UTC day at the start of the read.
    static StoredPublicEchoes read(const QString& text, const QString& today);
    Json toJson() const;
};

// An Echo origin this app may send the relay's token and its reading to:
// https, and a host the deployment names for Echoes (the build setting
// VELKANI_ECHO_HOSTS, ";"-separated, overridden by the environment variable
// of that name; by default only the host of `relayBaseUrl`).
bool echoOriginAllowed(const QString& origin, const QString& relayBaseUrl);

} // namespace velkani
