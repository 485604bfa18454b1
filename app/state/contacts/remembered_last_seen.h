#pragma once

// The last-seen times of contacts that share them, kept across runs: each
// change restarts one 3 s timer that writes the whole map, so a burst of
// presence events costs one write. Main thread only.

#include "app/util/clock.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace velkani {

class SecureStore;

class RememberedLastSeen {
public:
    static constexpr std::chrono::milliseconds kFlushDelay { 3000 };

    // The store outlives the map.
    explicit RememberedLastSeen(const std::shared_ptr<SecureStore>& settings) : m_settings(settings) { }

    // The stored map: entries with a number as their value; an unreadable
    // text gives nothing.
    void load(const std::optional<QString>& saved);
    const std::map<QString, qint64>& times() const { return m_times; }
    // Only a later time than the one kept.
    void remember(const QString& account, qint64 atMs);
    // Whether there was a time to forget.
    bool forget(const QString& account);
    // Writes the map now, without waiting, and cancels the timer.
    void flush();
    // Forgets everything and writes nothing (the identity is gone).
    void clear();

private:
    void flushSoon();

    const std::shared_ptr<SecureStore>& m_settings;
    std::map<QString, qint64> m_times;
    std::unique_ptr<ScheduledCall> m_flush;
    std::unique_ptr<ScheduledCall> m_fired;
};

} // namespace velkani
