#pragma once

// An asynchronous lock that admits one operation at a time, in the order the
// operations asked for it. An operation holds the lock from the co_await on
// acquire() until its guard is dropped, whether it succeeds or fails, so a
// failed operation never blocks the next one.

#include <coroutine>
#include <deque>
#include <memory>

namespace velkani {

class SerialLock {
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    class Guard {
    public:
        explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
        Guard await_resume() noexcept { return Guard(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    SerialLock() : m_state(std::make_shared<State>()) { }

    // Resumes with a guard once every earlier holder has let go.
    Awaiter acquire() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace velkani
