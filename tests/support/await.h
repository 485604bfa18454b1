#pragma once

// Blocking waits on coroutines for tests. QCoro's waitFor never returns when
// the awaited task throws, so the task is wrapped: its exception is caught
// inside and rethrown after the wait.

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace velkani::test {

template <typename T> T await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto guarded = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto guarded = [](QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& err) -> QCoro::Task<> {
            try {
                out.emplace(co_await std::move(t));
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), result, error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace velkani::test
