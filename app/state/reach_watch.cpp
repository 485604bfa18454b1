#include "app/state/reach_watch.h"

#include "app/util/clock.h"

namespace velkani {

QCoro::Task<bool> ReachWatch::probe(QString relayBase)
{
    const qint64 now = Clock::instance().nowMs();
    if (m_running || (m_lastStartMs && now - *m_lastStartMs < kMinGapMs))
        co_return false;
    m_running = true;
    m_lastStartMs = now;
    ReachVerdict verdict = ReachVerdict::offline;
    try {
        auto diagnosing = diagnose(std::move(relayBase));
        verdict = co_await std::move(diagnosing);
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
    m_verdict = verdict;
    co_return true;
}

} // namespace velkani
