#pragma once

// The end of a piece of work that several coroutines await, each with its
// own limit on the process clock: the store opening, which the boot, the
// early-inbox drain and a second opener all wait for. Copies share one
// state. Waiters resume through the event loop, never from inside finish()
// or a timer's callback. Main thread only.

#include "app/util/clock.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace velkani {

class Completion {
public:
    Completion();

    // Marks the work done and wakes every waiter; later calls do nothing.
    void finish();
    bool finished() const;

    // True once the work is done; false when `limit` passed first.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit) const;
    QCoro::Task<> wait() const;

private:
    struct State;
    struct Waiter;
    class Awaiter;
    std::shared_ptr<State> m_state;
};

} // namespace velkani
