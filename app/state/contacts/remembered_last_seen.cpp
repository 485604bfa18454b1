/*
 * Holds the newest last-seen time per account in memory and writes the map as one JSON object
 * after a quiet spell. Both remember() and forget() start the wait through flushSoon(), while
 * load() fills the map without causing a write.
 */
#include "app/state/contacts/remembered_last_seen.h"

#include "app/data/secure_store.h"
#include "app/models/json_read.h"
#include "app/state/common/state_saves.h"
#include "app/util/json.h"
#include "app/util/json_parse.h"

namespace velkani {

void RememberedLastSeen::load(const std::optional<QString>& saved)
{
    m_times.clear();
    if (!saved)
        return;
    const Json map = parseJson(*saved);
    if (!map.is_object())
        return;
    for (const auto& [account, value] : map.items()) {
        if (const std::optional<qint64> at = jsonread::number(&value); at && !account.empty())
            m_times[QString::fromStdString(account)] = *at;
    }
}

void RememberedLastSeen::remember(const QString& account, qint64 atMs)
{
    // An equal time is dropped as well, so a repeated event neither restarts the timer nor causes
    // a write.
    const auto known = m_times.find(account);
    if (known != m_times.end() && known->second >= atMs)
        return;
    m_times[account] = atMs;
    flushSoon();
}

bool RememberedLastSeen::forget(const QString& account)
{
    if (m_times.erase(account) == 0)
        return false;
    flushSoon();
    return true;
}

void RememberedLastSeen::flush()
{
    m_flush.reset();
    if (!m_settings)
        return;
    Json map = Json::object();
    for (const auto& [account, at] : m_times)
        map[account.toStdString()] = at;
    saveDetached(m_settings->savePeerLastSeen(qstr(map.dump())));
}

void RememberedLastSeen::clear()
{
    m_flush.reset();
    m_times.clear();
}

void RememberedLastSeen::flushSoon()
{
    // Assigning the new call drops the pending one, which restarts the wait: changes at 0 s and 2
    // s give one write at 5 s.
    m_flush = Clock::instance().schedule(kFlushDelay, [this] {
        // The call that fired is still running: it stays alive until the next.
        m_fired = std::move(m_flush);
        // The move has left m_flush empty, so the reset inside flush() does not destroy the call
        // that is running.
        flush();
    });
}

} // namespace velkani
