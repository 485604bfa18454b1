#pragma once

// The database thread: every statement of every message database runs here,
// one job at a time in the order posted, so connections are never used from
// two threads and the main thread only ever awaits results.

#include "app/util/worker.h"

#include <memory>
#include <optional>

namespace velkani {

// The process's one database thread.
SerialQueue& databaseThread();

// Hands a value from a database-thread job to its awaiter exactly once. A
// finished future keeps a copy of its result until it is deleted, which may
// be long after the await; a result that held a connection would keep that
// connection open. Every copy of a Handoff shares one box, and the one
// take() empties it.
template <typename T> class Handoff {
public:
    Handoff() = default;
    explicit Handoff(T value) : m_box(std::make_shared<std::optional<T>>(std::move(value))) { }

    // The value on the first call, T() on later ones.
    T take()
    {
        if (!m_box || !*m_box)
            return T();
        T value = std::move(**m_box);
        m_box->reset();
        return value;
    }

private:
    std::shared_ptr<std::optional<T>> m_box;
};

} // namespace velkani
