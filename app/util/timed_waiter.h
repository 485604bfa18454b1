#pragma once

// One coroutine waiting for something that may come, with an optional limit
// on the process clock. The first wake wins; the resumption is posted to the
// event loop, so whatever woke the waiter (a timer of the clock, the call
// that settled a result) has returned before the coroutine runs on.
// Main thread only.

#include "app/util/clock.h"

#include <QCoreApplication>

#include <coroutine>
#include <memory>
#include <optional>

namespace velkani {

struct TimedWaiter {
    std::coroutine_handle<> handle;
    std::unique_ptr<ScheduledCall> limit;
    bool woken = false;
    bool timedOut = false;

    static void wake(const std::shared_ptr<TimedWaiter>& waiter, bool timedOut)
    {
        if (waiter->woken)
            return;
        waiter->woken = true;
        waiter->timedOut = timedOut;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiter] {
                waiter->limit.reset();
                waiter->handle.resume();
            },
            Qt::QueuedConnection);
    }

    // A waiter for `handle` that wakes timed out once `limit` has passed.
    static std::shared_ptr<TimedWaiter> make(
        std::coroutine_handle<> handle, std::optional<std::chrono::milliseconds> limit)
    {
        auto waiter = std::make_shared<TimedWaiter>();
        waiter->handle = handle;
        if (limit) {
            std::weak_ptr<TimedWaiter> weak = waiter;
            waiter->limit = Clock::instance().schedule(*limit, [weak] {
                if (auto held = weak.lock())
                    wake(held, true);
            });
        }
        return waiter;
    }
};

} // namespace velkani
