#include "app/state/common/completion.h"

#include <QCoreApplication>

#include <coroutine>
#include <optional>
#include <vector>

namespace velkani {

struct Completion::Waiter {
    std::coroutine_handle<> handle;
    std::unique_ptr<ScheduledCall> limit;
    bool woken = false;
    bool finished = false;

    // The first wake wins; the resumption is posted, so the timer that woke
    // the waiter has returned before its handle is dropped.
    static void wake(const std::shared_ptr<Waiter>& waiter, bool finished)
    {
        if (waiter->woken)
            return;
        waiter->woken = true;
        waiter->finished = finished;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiter] {
                waiter->limit.reset();
                waiter->handle.resume();
            },
            Qt::QueuedConnection);
    }
};

struct Completion::State {
    bool finished = false;
    std::vector<std::shared_ptr<Waiter>> waiters;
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
        m_waiter = std::make_shared<Waiter>();
        m_waiter->handle = handle;
        if (m_limit) {
            std::weak_ptr<Waiter> weak = m_waiter;
            m_waiter->limit = Clock::instance().schedule(*m_limit, [weak] {
                if (auto waiter = weak.lock())
                    Waiter::wake(waiter, false);
            });
        }
        m_state->waiters.push_back(m_waiter);
    }
    bool await_resume() const { return m_waiter ? m_waiter->finished : true; }

private:
    std::shared_ptr<State> m_state;
    std::optional<std::chrono::milliseconds> m_limit;
    std::shared_ptr<Waiter> m_waiter;
};

Completion::Completion() : m_state(std::make_shared<State>())
{
}

void Completion::finish()
{
    if (m_state->finished)
        return;
    m_state->finished = true;
    const auto waiters = std::move(m_state->waiters);
    for (const auto& waiter : waiters)
        Waiter::wake(waiter, true);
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
