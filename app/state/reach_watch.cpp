/*
 * Runs one reachability diagnosis at a time, spaced by a minimum gap, and answers true only when
 * the stored verdict has changed.
 */
#include "app/state/reach_watch.h"

#include "app/util/clock.h"

namespace velkani {

QCoro::Task<bool> ReachWatch::probe(QString relayBase)
{
    if (m_running || (m_lastFinishMs && Clock::instance().nowMs() - *m_lastFinishMs < kMinGapMs))
        co_return false;
    m_running = true;
    ReachVerdict verdict = ReachVerdict::offline;
    try {
        auto diagnosing = diagnose(std::move(relayBase));
        verdict = co_await std::move(diagnosing);
    } catch (...) {
        // A failed run clears the flag but sets no finish time, so the gap does not count from it.
        m_running = false;
        throw;
    }
    m_running = false;
    m_lastFinishMs = Clock::instance().nowMs();
    if (m_verdict == verdict)
        co_return false;
    m_verdict = verdict;
    co_return true;
}

} // namespace velkani
