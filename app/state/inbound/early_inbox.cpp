/*
 * Holds relay events until the store is open, then feeds them one by one to a handler. offer
 * defers the acknowledgement and queues the event; drain takes the whole queue at once, so events
 * offered meanwhile gather in the emptied queue for a later drain. An acknowledgement is confirmed
 * only after the handler has answered `acknowledge`.
 */
#include "app/state/inbound/early_inbox.h"

namespace velkani {

bool EarlyInbox::offer(const RelayEvent& event)
{
    if (event.ack) {
        for (Waiting& waiting : m_waiting) {
            if (waiting.ack && waiting.ack->id() == event.ack->id()) {
                event.ack->defer();
                // The new delivery takes the earlier one's place in the queue, so the order stays.
                // This happens before the cap is tested, so a full inbox still accepts it.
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
    if (m_draining || m_waiting.empty())
        return std::nullopt;
    m_draining = true;
    return std::exchange(m_waiting, {});
}

QCoro::Task<> EarlyInbox::drain(Handler handle, std::function<bool()> storeOpen)
{
    const std::weak_ptr<const bool> life = m_life;
    std::optional<std::deque<Waiting>> batch = beginDrain();
    if (!batch)
        co_return;
    EventLog& log = EventLog::instance();
    if (storeOpen())
        log.log(u"msg", u"inbox_drain", Json { { "n", batch->size() } });
    for (size_t i = 0; i < batch->size(); ++i) {
        // Asked again before each item, since the store may close while a handler runs. With 300
        // taken and the store closed at i = 120, 180 are logged as held.
        if (!storeOpen()) {
            // Their acknowledgements stay deferred: the relay delivers them again.
            log.log(u"msg", u"inbox_held", Json { { "n", batch->size() - i }, { "why", "store_closed" } });
            break;
        }
        Waiting& waiting = (*batch)[i];
        bool handled = false;
        try {
            auto handling = handle(waiting.data);
            handled = co_await std::move(handling) == InboundEnd::acknowledge;
        } catch (const std::exception& error) {
            log.logError(u"inbox_item_failed", EventLog::errorType(error));
        } catch (...) {
            log.logError(u"inbox_item_failed", u"unknown");
        }
        // The inbox may have been destroyed during the wait; without this check the write to
        // m_draining below would touch freed memory.
        if (life.expired())
            co_return;
        if (handled && waiting.ack)
            waiting.ack->confirm();
    }
    m_draining = false;
}

} // namespace velkani
