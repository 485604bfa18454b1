/*
 * A lane's presence marks its name as busy, even with no waiters, so turn passes at once only when
 * there is none.
 */
#include "app/state/session_queue.h"

namespace velkani {

QCoro::Task<> SessionQueue::turn(QString name)
{
    const auto lane = m_lanes->find(name);
    if (lane == m_lanes->end()) {
        (*m_lanes)[name];
        co_return;
    }
    auto waiter = std::make_shared<Pending<Done>>();
    lane->second.push_back(waiter);
    co_await waiter->wait();
}

void SessionQueue::done(Lanes& lanes, const QString& name)
{
    const auto lane = lanes.find(name);
    if (lane == lanes.end())
        return;
    // With A running and B waiting, A's done pops B but keeps the lane; B's done erases it.
    if (lane->second.empty()) {
        lanes.erase(lane);
        return;
    }
    // The next task resumes through the event loop, never inside this one.
    const std::shared_ptr<Pending<Done>> next = lane->second.front();
    lane->second.pop_front();
    next->resolve(Done {});
}

} // namespace velkani
