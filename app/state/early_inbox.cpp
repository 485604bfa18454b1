/*
 * Holds inbound relay events in order of arrival, up to a cap, until beginDrain() hands over the
 * whole queue. The acknowledgement is deferred both for events that are kept and for those turned
 * away.
 */
#include "app/state/early_inbox.h"

namespace velkani {

bool EarlyInbox::offer(const RelayEvent& event)
{
    if (event.ack) {
        for (Waiting& waiting : m_waiting) {
            // A repeated event takes the place of the waiting one, so it keeps its position and is
            // accepted even when the queue is full.
            if (waiting.ack && waiting.ack->id() == event.ack->id()) {
                event.ack->defer();
                waiting = Waiting { event.data, event.ack };
                return true;
            }
        }
    }
    if (m_waiting.size() >= kCap) {
        leaveUnacknowledged(event);
        if (!m_overflowLogged) {
            m_overflowLogged = true;
            EventLog::instance().log(u"error", u"inbox_overflow", Json { { "cap", kCap } });
        }
        return false;
    }
    if (event.ack)
        event.ack->defer();
    m_waiting.push_back(Waiting { event.data, event.ack });
    EventLog::instance().log(u"msg", u"inbound_deferred", Json { { "n", m_waiting.size() } });
    return true;
}

void EarlyInbox::leaveUnacknowledged(const RelayEvent& event)
{
    if (event.ack)
        event.ack->defer();
}

std::optional<std::deque<EarlyInbox::Waiting>> EarlyInbox::beginDrain()
{
    // No value means that a drain has already begun, unlike the empty queue a first call may
    // return.
    if (m_draining)
        return std::nullopt;
    m_draining = true;
    return std::exchange(m_waiting, {});
}

} // namespace velkani
