#pragma once

// Unsends that arrived before the message they name: sender account id and
// wire id, each kept for 10 minutes, so the message is dropped if it comes
// within that time. At most 256 entries, the oldest go first. In memory only.

#include <QString>

#include <chrono>
#include <map>
#include <vector>

namespace velkani {

class DeletedAheadList {
public:
    static constexpr std::chrono::milliseconds kKeep { 600000 };
    // Bounds what a sender flooding unsends of unknown messages can hold.
    static constexpr size_t kMaxEntries = 256;

    // Drops the expired entries, then notes the pair until now + kKeep.
    void note(const QString& from, const QString& wire);
    // True while the pair's entry has not expired; an expired one goes.
    bool contains(const QString& from, const QString& wire);
    size_t size() const { return m_expiry.size(); }

private:
    static QString keyOf(const QString& from, const QString& wire) { return from + u'|' + wire; }
    void erase(const QString& key);

    std::map<QString, qint64> m_expiry;
    // Keys in the order they were first noted.
    std::vector<QString> m_order;
};

} // namespace velkani
