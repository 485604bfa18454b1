#pragma once

// The connected time of a call, without the spells it spent reconnecting.
// Times are milliseconds since the epoch, from the caller's clock.

#include <QtGlobal>

#include <optional>

namespace velkani {

class CallClock {
public:
    // Only a clock that never ran starts.
    void start(qint64 nowMs);
    void pause(qint64 nowMs);
    // Only a clock that ran before and is stopped runs again.
    void resume(qint64 nowMs);

    bool running() const { return m_since.has_value(); }
    bool everRan() const { return m_accumulatedMs > 0 || running(); }
    qint64 elapsedMs(qint64 nowMs) const;
    qint64 elapsedSeconds(qint64 nowMs) const { return elapsedMs(nowMs) / 1000; }
    // When the displayed duration counts from; none before the first start.
    std::optional<qint64> displayStart(qint64 nowMs) const;

private:
    qint64 span(qint64 nowMs) const { return m_since && nowMs > *m_since ? nowMs - *m_since : 0; }

    qint64 m_accumulatedMs = 0;
    std::optional<qint64> m_since;
};

} // namespace velkani
