/*
 * Supplies the current time and delayed calls through a replaceable process-wide clock. Time
 * queries derive from sinceEpoch, and DelayAwaiter resumes its coroutine through schedule, so
 * installing another clock redirects both.
 */
#include "app/util/clock.h"

#include <QPointer>
#include <QTimer>

namespace velkani {
namespace {

class TimerCall final : public ScheduledCall {
public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> fn)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // The timer belongs to the handle, so destroying the handle stops it and drops the
        // connection along with fn.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fn));
        m_timer.start(delay);
    }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock {
public:
    std::chrono::microseconds sinceEpoch() const override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
    }

    std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        return std::make_unique<TimerCall>(delay, std::move(fn));
    }
};

SystemClock g_systemClock;
Clock* g_clock = &g_systemClock;

} // namespace

qint64 Clock::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch()).count();
}

QDateTime Clock::nowLocal() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::LocalTime);
}

Clock& Clock::instance()
{
    return *g_clock;
}

void Clock::setInstance(Clock* clock)
{
    g_clock = clock ? clock : &g_systemClock;
}

void DelayAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    // The awaiter keeps the handle while the coroutine is suspended; destroying the coroutine then
    // destroys the awaiter too and cancels the call, so a dead frame is not resumed.
    m_call = Clock::instance().schedule(m_delay, [handle] { handle.resume(); });
}

} // namespace velkani
