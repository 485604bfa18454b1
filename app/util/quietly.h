#pragma once

// Awaits a task whose failure changes nothing for the caller (a close, a
// last word to the other device).

#include <QCoro/QCoroTask>

namespace velkani {

inline QCoro::Task<> quietly(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace velkani
