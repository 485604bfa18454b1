#pragma once

// One asynchronous result shared by every request for it: the work starts
// once, and each `get` awaits the same value or rethrows the same failure.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace velkani {

template <typename T> class SharedDecode {
public:
    using Value = T;

    // Starts `task` now.
    static std::shared_ptr<SharedDecode> start(QCoro::Task<T> task)
    {
        auto self = std::make_shared<SharedDecode>();
        // QCoro keeps a started coroutine alive when its task is dropped.
        run(self, std::move(task));
        return self;
    }

    bool done() const { return m_done; }
    // Done with a value; null before that or after a failure.
    const T* value() const { return m_value ? &*m_value : nullptr; }
    // Runs `fn` when the work ends (at once when it has); callbacks run in the
    // order given, before any waiting `get` resumes.
    void whenDone(std::function<void()> fn)
    {
        if (m_done)
            fn();
        else
            m_callbacks.push_back(std::move(fn));
    }

    static QCoro::Task<T> get(std::shared_ptr<SharedDecode> self)
    {
        co_await Awaiter { self.get() };
        if (self->m_error)
            std::rethrow_exception(self->m_error);
        T value = *self->m_value;
        co_return value;
    }

private:
    struct Awaiter {
        SharedDecode* decode;
        bool await_ready() const noexcept { return decode->m_done; }
        void await_suspend(std::coroutine_handle<> handle) { decode->m_waiters.push_back(handle); }
        void await_resume() const noexcept { }
    };

    static QCoro::Task<> run(std::shared_ptr<SharedDecode> self, QCoro::Task<T> task)
    {
        try {
            T value = co_await std::move(task);
            self->m_value.emplace(std::move(value));
        } catch (...) {
            self->m_error = std::current_exception();
        }
        self->m_done = true;
        const auto callbacks = std::exchange(self->m_callbacks, {});
        for (const auto& fn : callbacks)
            fn();
        const auto waiters = std::exchange(self->m_waiters, {});
        for (const std::coroutine_handle<> waiter : waiters)
            waiter.resume();
    }

    std::optional<T> m_value;
    std::exception_ptr m_error;
    bool m_done = false;
    std::vector<std::function<void()>> m_callbacks;
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace velkani
