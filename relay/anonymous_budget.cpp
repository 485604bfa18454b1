#include "relay/anonymous_budget.h"

#include <algorithm>

namespace velkani::relay {

void AnonymousBudget::setRate(qint64 bytesPerSecond, qint64 burstBytes)
{
    m_rate = std::max<qint64>(bytesPerSecond, 1);
    m_burst = std::max<qint64>(burstBytes, 1);
}

bool AnonymousBudget::take(const QString& address, qint64 bytes, qint64 nowMs)
{
    // A full bucket is no different from none: forgetting those keeps the
    // map as small as the set of addresses active in the last refill time.
    if (nowMs >= m_nextPruneMs) {
        m_nextPruneMs = nowMs + 10000;
        std::erase_if(m_buckets, [&](const auto& entry) {
            return entry.second.bytes + (nowMs - entry.second.atMs) * m_rate / 1000 >= m_burst;
        });
    }
    const auto [it, added] = m_buckets.try_emplace(address, Bucket { m_burst, nowMs });
    Bucket& bucket = it->second;
    // Refilled by the time since it was last drawn on, up to its size.
    const qint64 elapsed = std::max<qint64>(nowMs - bucket.atMs, 0);
    bucket.bytes = std::min(m_burst, bucket.bytes + std::min(elapsed, qint64(3600000)) * m_rate / 1000);
    bucket.atMs = nowMs;
    if (bucket.bytes < bytes)
        return false;
    bucket.bytes -= bytes;
    return true;
}

} // namespace velkani::relay
