#pragma once

// What the state benchmarks share: wall-clock timing, the median and other
// percentiles of runs, the fixed key and phrase of their throwaway databases
// and accounts, and waiting for a task while failing the run when it throws.

#include <QString>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velkani::bench {

using Steady = std::chrono::steady_clock;

inline const QString kStoreKey = QStringLiteral("x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'");
inline const QString kPhrase
    = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
}

// QCoro's waitFor never returns when the task throws: the task is wrapped.
template <typename T> void settle(QCoro::Task<T> task)
{
    auto guarded = [](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& error) {
            fail(error.what());
        }
    };
    QCoro::waitFor(guarded(std::move(task)));
}

// The task's result; a failure ends the run.
template <typename T> T take(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto keeping
        = [](QCoro::Task<T> t, std::optional<T>& into) -> QCoro::Task<> { into.emplace(co_await std::move(t)); };
    settle(keeping(std::move(task), out));
    return std::move(*out);
}

inline double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The value below which the share `p` (0..1) of `values` lies.
inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

} // namespace velkani::bench
