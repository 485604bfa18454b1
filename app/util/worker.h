#pragma once

// Running CPU-heavy or blocking work off the main thread and awaiting it.
// Inputs are captured by value; exceptions thrown by the work are rethrown at
// the co_await on the caller's thread.

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace velkani {

namespace detail {
struct Unit { };

template <typename R> using Outcome = std::variant<std::conditional_t<std::is_void_v<R>, Unit, R>, std::exception_ptr>;
} // namespace detail

template <typename Fn, typename R = std::invoke_result_t<Fn>> QCoro::Task<R> runOn(QThreadPool& pool, Fn fn)
{
    // The job is a named local, not a temporary inside the co_await: GCC 12
    // destroys such a temporary's captures twice.
    auto job = [fn = std::move(fn)]() mutable -> detail::Outcome<R> {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                return detail::Unit {};
            } else {
                return fn();
            }
        } catch (...) {
            return std::current_exception();
        }
    };
    auto outcome = co_await QtConcurrent::run(&pool, std::move(job));
    if (auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(std::get<0>(outcome));
}

// The shared worker pool, for independent CPU-heavy steps.
template <typename Fn> auto runOnWorker(Fn fn)
{
    return runOn(*QThreadPool::globalInstance(), std::move(fn));
}

// A queue that runs its jobs one at a time, in the order they were posted, on
// a thread of its own.
class SerialQueue {
public:
    SerialQueue()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~SerialQueue() { m_pool.waitForDone(); }

    template <typename Fn> auto run(Fn fn) { return runOn(m_pool, std::move(fn)); }

    template <typename Fn> void post(Fn fn) { m_pool.start(std::move(fn)); }

    // Blocks until every posted job has run; for shutdown and tests.
    void drain() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};

} // namespace velkani
