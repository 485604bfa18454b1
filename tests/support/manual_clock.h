#pragma once

#include "app/util/clock.h"

#include <map>

namespace velkani::test {

// A clock that moves only when told. Scheduled calls fire, in time order,
// while `advance` passes their due time. Installs itself as the process clock
// for its lifetime.
class ManualClock final : public Clock {
public:
    // Starts at 2026-10-22T10:46:52Z unless told otherwise.
    explicit ManualClock(std::chrono::microseconds start = std::chrono::microseconds(1792666012000000));
    ~ManualClock() override;

    std::chrono::microseconds sinceEpoch() const override { return m_now; }
    std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;

    void advance(std::chrono::microseconds by);
    void set(std::chrono::microseconds now) { advance(now - m_now); }
    size_t pending() const { return m_calls.size(); }

private:
    class Call;
    friend class Call;
    std::chrono::microseconds m_now;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_nextId = 0;
    // (due, id) -> function: equal due times fire in scheduling order.
    std::map<std::pair<std::chrono::microseconds, quint64>, std::function<void()>> m_calls;
};

} // namespace velkani::test
