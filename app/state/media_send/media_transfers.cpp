/*
 * Keeps the set of running uploads and the last reported fraction of each transfer.
 */
#include "app/state/media_send/media_transfers.h"

#include <cmath>

namespace velkani {

bool MediaTransfers::beginUpload(const QString& wireId)
{
    if (m_uploading.contains(wireId))
        return false;
    m_uploading.insert(wireId);
    return true;
}

bool MediaTransfers::progress(const QString& key, double fraction)
{
    const auto it = m_progress.find(key);
    // Both 0.421 and 0.429 floor to 42, so the second is dropped and 0.421 stays stored; a
    // fraction of 1 always passes.
    if (it != m_progress.end() && fraction < 1 && std::floor(it->second * 100) == std::floor(fraction * 100))
        return false;
    m_progress[key] = fraction;
    return true;
}

std::optional<double> MediaTransfers::progressOf(const QString& key) const
{
    const auto it = m_progress.find(key);
    return it == m_progress.end() ? std::nullopt : std::optional<double>(it->second);
}

} // namespace velkani
