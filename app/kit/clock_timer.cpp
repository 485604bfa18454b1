/*
 * Runs a countdown as one scheduled call that start() replaces and stop() drops.
 */
#include "app/kit/clock_timer.h"

#include <chrono>

namespace velkani {

void ClockTimer::setInterval(int ms)
{
    if (ms == m_interval)
        return;
    // A countdown under way keeps its length; start() reads the new value.
    m_interval = ms;
    Q_EMIT intervalChanged();
}

void ClockTimer::start()
{
    m_call = Clock::instance().schedule(std::chrono::milliseconds(m_interval), [this] {
        // Cleared before triggered is emitted, so handlers see the timer as finished.
        m_running = false;
        Q_EMIT runningChanged();
        Q_EMIT triggered();
    });
    m_running = true;
    Q_EMIT runningChanged();
}

void ClockTimer::stop()
{
    m_call.reset();
    if (!m_running)
        return;
    m_running = false;
    Q_EMIT runningChanged();
}

} // namespace velkani
