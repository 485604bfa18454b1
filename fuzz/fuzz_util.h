#pragma once

// Running the library's tasks inside a fuzzer: every operation fuzzed here
// completes without suspending, so its result is taken at once.

#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <exception>
#include <optional>

namespace velkani::fuzz {

template <typename T> T now(QCoro::Task<T> task)
{
    std::optional<T> out;
    std::exception_ptr error;
    auto wrap = [](QCoro::Task<T> t, std::optional<T>& o, std::exception_ptr& e) -> QCoro::Task<> {
        try {
            o.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
    };
    auto done = wrap(std::move(task), out, error);
    if (error)
        std::rethrow_exception(error);
    if (!out)
        std::abort(); // the task suspended: not expected of these operations
    return std::move(*out);
}

inline void now(QCoro::Task<> task)
{
    auto finished = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    now(finished(std::move(task)));
}

} // namespace velkani::fuzz
