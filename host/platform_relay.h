#pragma once

// Carries work from a worker thread back to the main thread: `post` queues a
// task as a posted event that owns it, and the main thread's event loop runs
// the tasks one at a time in the order they were posted. Tasks still queued
// at `close` (or destruction) are freed without running.

#include <QObject>

#include <functional>
#include <mutex>

namespace velkani::host {

class PlatformRelay : public QObject {
public:
    using Task = std::function<void()>;

    // Made on the main thread, which runs every task.
    PlatformRelay();
    ~PlatformRelay() override;
    PlatformRelay(const PlatformRelay&) = delete;
    PlatformRelay& operator=(const PlatformRelay&) = delete;

    // Any thread. True when the task was queued; after `close` the task is
    // freed unrun and the answer is false.
    bool post(Task task);
    // Main thread: drops every queued task unrun; later posts are refused.
    void close();

protected:
    bool event(QEvent* event) override;

private:
    std::mutex m_mutex;
    bool m_open = true;
};

} // namespace velkani::host
