#pragma once

// ReachWatch: why the relay cannot be reached, as the connection banner
// tells it. While connected mode is on and the live channel is down it runs
// the reachability diagnosis one at a time, at most once a minute after the
// last one finished, and keeps the last verdict. Main thread only.

#include "app/net/transport/reach_probe.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velkani {

class ReachWatch {
public:
    static constexpr qint64 kMinGapMs = 60'000;

    // The diagnosis; the deployed endpoints unless replaced (tests).
    std::function<QCoro::Task<ReachVerdict>(QString relayBase)> diagnose
        = [](QString relayBase) { return ReachProbe::diagnose(std::move(relayBase)); };

    const std::optional<ReachVerdict>& verdict() const { return m_kept->verdict; }

    // True when a diagnosis ran and its verdict differs from the kept one,
    // which it replaces; false when it found the same, or none ran because
    // one is running or one finished less than a minute ago. A failed
    // diagnosis reaches the caller and does not count as finished. The
    // watch may go while a diagnosis runs: the probe then ends on its own.
    QCoro::Task<bool> probe(QString relayBase);

private:
    // Shared with running probes, which outlive a watch destroyed meanwhile.
    struct Kept {
        std::optional<ReachVerdict> verdict;
        std::optional<qint64> lastFinishMs;
        bool running = false;
    };
    std::shared_ptr<Kept> m_kept = std::make_shared<Kept>();
};

} // namespace velkani
