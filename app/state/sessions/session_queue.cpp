#include "app/state/sessions/session_queue.h"

#include <algorithm>

namespace velkani {

QCoro::Task<> SessionQueue::turn(QString name, SessionUse use)
{
    const auto lane = m_lanes->find(name);
    if (lane == m_lanes->end()) {
        (*m_lanes)[name];
        co_return;
    }
    auto waiter = std::make_shared<Pending<Done>>();
    lane->second.push_back(Waiter { waiter, use });
    co_await waiter->wait();
}

void SessionQueue::done(Lanes& lanes, const QString& name, SessionUse ran)
{
    const auto lane = lanes.find(name);
    if (lane == lanes.end())
        return;
    std::deque<Waiter>& waiting = lane->second;
    if (waiting.empty()) {
        lanes.erase(lane);
        return;
    }
    auto next = waiting.begin();
    if (ran != SessionUse::receive) {
        // Only sends may stand before the receive that goes first.
        const auto first
            = std::find_if(waiting.begin(), waiting.end(), [](const Waiter& w) { return w.use != SessionUse::send; });
        if (first != waiting.end() && first->use == SessionUse::receive)
            next = first;
    }
    // The next task resumes through the event loop, never inside this one.
    const std::shared_ptr<Pending<Done>> turn = next->turn;
    waiting.erase(next);
    turn->resolve(Done {});
}

} // namespace velkani
