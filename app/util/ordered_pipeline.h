#pragma once

// Numbered steps run side by side on a thread pool while the calling thread
// takes their results one at a time in number order, with a fixed number of
// steps in flight so that memory stays bounded.

#include "app/util/worker.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velkani {

// Runs `step(index, slot)` for every index in [0, count) on `pool`, at most
// `window` at a time, and hands each result to `take(index, result)` on the
// calling thread in index order. `slot` lies in [0, window) and no two steps
// in flight share one, so a step may use resources of its slot; `step` is
// called from several threads at once. A step's exception is rethrown in its
// turn, after every earlier result was taken; an exception from `take` stops
// the run. Either way no step is still running when this returns or throws.
//
// Waiting for a step that the pool has not started yet runs it on the calling
// thread (QFuture does so for QtConcurrent::run), so a caller on a busy pool,
// or on one of its threads, never waits for a free thread.
template <typename Step, typename Take>
void runInOrder(QThreadPool& pool, qint64 count, int window, Step step, Take take)
{
    using R = std::invoke_result_t<const Step&, qint64, int>;
    using Outcome = detail::Outcome<R>;
    if (count <= 0)
        return;
    const int slots = static_cast<int>(std::min<qint64>(std::max(window, 1), count));
    std::vector<QFuture<Outcome>> ring(static_cast<std::size_t>(slots));

    qint64 started = 0;
    auto startNext = [&] {
        const int slot = static_cast<int>(started % slots);
        auto job = [&step, index = started, slot]() -> Outcome {
            try {
                return step(index, slot);
            } catch (...) {
                return std::current_exception();
            }
        };
        ring[static_cast<std::size_t>(slot)] = QtConcurrent::run(&pool, std::move(job));
        ++started;
    };
    try {
        while (started < slots)
            startNext();
        for (qint64 i = 0; i < count; ++i) {
            // Moved out, not copied: the caller may wipe what it takes. The
            // slot is left with a finished future, as a taken one never
            // counts as finished again.
            auto done = std::exchange(ring[static_cast<std::size_t>(i % slots)], QFuture<Outcome>());
            Outcome outcome = done.takeResult();
            if (auto* error = std::get_if<std::exception_ptr>(&outcome))
                std::rethrow_exception(*error);
            // The freed slot takes the next index before this result is
            // taken, so the pool keeps working while the caller writes.
            if (started < count)
                startNext();
            take(i, std::move(std::get<0>(outcome)));
        }
    } catch (...) {
        for (auto& future : ring) {
            future.cancel();
            future.waitForFinished();
        }
        throw;
    }
}

} // namespace velkani
