/*
 * Lets coroutines suspend until a shared state is marked finished or their own limit passes. Each
 * wait that has to suspend adds a TimedWaiter to the state, and finish() wakes them all.
 */
#include "app/state/common/completion.h"

#include "app/util/timed_waiter.h"

#include <optional>
#include <vector>

namespace velkani {

struct Completion::State {
    bool finished = false;
    std::vector<std::shared_ptr<TimedWaiter>> waiters;
};

class Completion::Awaiter {
public:
    Awaiter(std::shared_ptr<State> state, std::optional<std::chrono::milliseconds> limit)
        : m_state(std::move(state)), m_limit(limit)
    {
    }
    bool await_ready() const noexcept { return m_state->finished; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_waiter = TimedWaiter::make(handle, m_limit);
        m_state->waiters.push_back(m_waiter);
    }
    // Without a waiter the coroutine never suspended, because the work was already finished, and
    // the answer is true.
    bool await_resume() const { return m_waiter ? !m_waiter->timedOut : true; }

private:
    std::shared_ptr<State> m_state;
    std::optional<std::chrono::milliseconds> m_limit;
    std::shared_ptr<TimedWaiter> m_waiter;
};

Completion::Completion() : m_state(std::make_shared<State>())
{
}

void Completion::finish()
{
    if (m_state->finished)
        return;
    // Set before the waiters are woken, so a wait begun from now on passes straight through and
    // joins no list.
    m_state->finished = true;
    const auto waiters = std::move(m_state->waiters);
    for (const auto& waiter : waiters)
        TimedWaiter::wake(waiter, false);
}

bool Completion::finished() const
{
    return m_state->finished;
}

QCoro::Task<bool> Completion::wait(std::chrono::milliseconds limit) const
{
    const bool done = co_await Awaiter(m_state, limit);
    co_return done;
}

QCoro::Task<> Completion::wait() const
{
    co_await Awaiter(m_state, std::nullopt);
}

} // namespace velkani
