#pragma once

// A result that is settled once (a value or an error) and awaited by any
// number of coroutines, each with an optional limit on the process clock.
// The first settle wins; waiters resume through the event loop, never from
// inside the call that settled. Copies share one state. Main thread only.

#include "app/util/timed_waiter.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace velkani {

template <typename T> class OneShot {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::shared_ptr<TimedWaiter>> waiters;
        bool settled() const { return value.has_value() || error; }
        void wakeAll()
        {
            const auto woken = std::move(waiters);
            for (const auto& waiter : woken)
                TimedWaiter::wake(waiter, false);
        }
    };

public:
    bool settled() const { return m_state->settled(); }
    // The value, once completed with one.
    const std::optional<T>& value() const { return m_state->value; }

    bool complete(T value)
    {
        if (m_state->settled())
            return false;
        m_state->value.emplace(std::move(value));
        m_state->wakeAll();
        return true;
    }

    bool fail(std::exception_ptr error)
    {
        if (m_state->settled())
            return false;
        m_state->error = std::move(error);
        m_state->wakeAll();
        return true;
    }

    // Resumes with the value (or throws the error); with none when `limit`
    // passed first.
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, std::optional<std::chrono::milliseconds> limit)
            : m_state(std::move(state)), m_limit(limit)
        {
        }
        bool await_ready() const noexcept { return m_state->settled(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_waiter = TimedWaiter::make(handle, m_limit);
            m_state->waiters.push_back(m_waiter);
        }
        std::optional<T> await_resume() const
        {
            if (m_waiter && m_waiter->timedOut)
                return std::nullopt;
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            return m_state->value;
        }

    private:
        std::shared_ptr<State> m_state;
        std::optional<std::chrono::milliseconds> m_limit;
        std::shared_ptr<TimedWaiter> m_waiter;
    };

    Awaiter wait(std::optional<std::chrono::milliseconds> limit = std::nullopt) const
    {
        return Awaiter(m_state, limit);
    }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

struct Settled { };

} // namespace velkani
