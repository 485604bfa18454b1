/*
 * Adds up finished running spans and the current one, so time spent paused is left out.
 */
#include "app/calls/call_clock.h"

namespace velkani {

void CallClock::start(qint64 nowMs)
{
    if (m_accumulatedMs < 1 && !running())
        m_since = nowMs;
}

void CallClock::pause(qint64 nowMs)
{
    if (!running())
        return;
    m_accumulatedMs += span(nowMs);
    m_since.reset();
}

void CallClock::resume(qint64 nowMs)
{
    if (everRan() && !running())
        m_since = nowMs;
}

qint64 CallClock::elapsedMs(qint64 nowMs) const
{
    return m_accumulatedMs + span(nowMs);
}

std::optional<qint64> CallClock::displayStart(qint64 nowMs) const
{
    if (!everRan())
        return std::nullopt;
    // After running from 10000 to 40000 and again from 50000, at 60000 the elapsed time is 40000
    // and the display counts from 20000.
    return nowMs - elapsedMs(nowMs);
}

} // namespace velkani
