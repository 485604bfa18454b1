/*
 * Keeps pending calls in a map sorted by due time and id, and runs them on the caller's stack
 * inside `advance`. `schedule` adds an entry and returns a handle holding its key. Destroying that
 * handle cancels a call that has not fired yet.
 */
#include "tests/support/manual_clock.h"

namespace velkani::test {

class ManualClock::Call final : public ScheduledCall {
public:
    Call(ManualClock& clock, std::pair<std::chrono::microseconds, quint64> key)
        : m_clock(clock), m_alive(clock.m_alive), m_key(key)
    {
    }
    ~Call() override
    {
        // Once the call has fired its key is gone, and the erase does nothing.
        if (!m_alive.expired())
            m_clock.m_calls.erase(m_key);
    }

private:
    ManualClock& m_clock;
    std::weak_ptr<bool> m_alive; // a handle may outlive the clock

    std::pair<std::chrono::microseconds, quint64> m_key;
};

ManualClock::ManualClock(std::chrono::microseconds start) : m_now(start)
{
    Clock::setInstance(this);
}

ManualClock::~ManualClock()
{
    Clock::setInstance(nullptr);
}

std::unique_ptr<ScheduledCall> ManualClock::schedule(std::chrono::milliseconds delay, std::function<void()> fn)
{
    auto key = std::make_pair(m_now + std::chrono::duration_cast<std::chrono::microseconds>(delay), m_nextId++);
    m_calls.emplace(key, std::move(fn));
    return std::make_unique<Call>(*this, key);
}

void ManualClock::advance(std::chrono::microseconds by)
{
    const auto target = m_now + by;
    while (!m_calls.empty() && m_calls.begin()->first.first <= target) {
        // Taken out before it runs, so the function may itself schedule or cancel; a call it adds
        // that is due by `target` still fires in this loop.
        auto node = m_calls.extract(m_calls.begin());
        m_now = node.key().first;
        node.mapped()();
    }
    m_now = target;
}

} // namespace velkani::test
