#include "app/state/relay/reach_watch.h"

#include "app/util/clock.h"

namespace velkani {

QCoro::Task<bool> ReachWatch::probe(QString relayBase)
{
    // Only the frame's own copy is touched after the wait: `this` may be gone.
    const std::shared_ptr<Kept> kept = m_kept;
    if (kept->running || (kept->lastFinishMs && Clock::instance().nowMs() - *kept->lastFinishMs < kMinGapMs))
        co_return false;
    kept->running = true;
    ReachVerdict verdict = ReachVerdict::offline;
    try {
        auto diagnosing = diagnose(std::move(relayBase));
        verdict = co_await std::move(diagnosing);
    } catch (...) {
        kept->running = false;
        throw;
    }
    kept->running = false;
    kept->lastFinishMs = Clock::instance().nowMs();
    if (kept->verdict == verdict)
        co_return false;
    kept->verdict = verdict;
    co_return true;
}

} // namespace velkani
