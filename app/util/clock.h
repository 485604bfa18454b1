#pragma once

#include <QDateTime>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace velkani {

// A call scheduled on a clock; destroying the handle cancels it.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
};

// The one source of time for the app. Everything that stamps, waits or
// schedules asks the current clock, so tests can swap in a manual clock and
// run waits, timers and lockouts instantly.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time since the Unix epoch (UTC) at microsecond resolution.
    virtual std::chrono::microseconds sinceEpoch() const = 0;

    // Runs `fn` once after `delay` on the calling thread's event loop, unless
    // the returned handle is destroyed first.
    virtual std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

    qint64 nowMs() const;
    // Local date-time now, millisecond resolution.
    QDateTime nowLocal() const;

    // The process clock: the system clock unless a test installed another.
    static Clock& instance();
    // Installs `clock` as the process clock (nullptr restores the system
    // clock). The caller keeps ownership and must outlive its use.
    static void setInstance(Clock* clock);
};

// Awaitable pause on the process clock: `co_await delayFor(4s);`.
class DelayAwaiter {
public:
    explicit DelayAwaiter(std::chrono::milliseconds delay) : m_delay(delay) { }
    bool await_ready() const noexcept { return m_delay.count() <= 0; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() noexcept { m_call.reset(); }

private:
    std::chrono::milliseconds m_delay;
    std::unique_ptr<ScheduledCall> m_call;
};

inline DelayAwaiter delayFor(std::chrono::milliseconds delay)
{
    return DelayAwaiter(delay);
}

} // namespace velkani
