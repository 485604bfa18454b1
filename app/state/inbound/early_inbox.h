#pragma once

// Message events that arrive before the message database can take them
// (the data is not ready yet, or the app is locked). Up to kCap wait in
// arrival order with their acknowledgements deferred; the relay keeps every
// one that is not acknowledged and delivers it again at the next join, so an
// event beyond the cap, or one nobody can store, is simply left
// unacknowledged. The drain hands them to the inbound handler once the store
// is open. Main thread only.

#include "app/net/relay/relay_event.h"
#include "app/state/inbound/inbound_end.h"
#include "app/util/json.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class EarlyInbox {
public:
    // What waits at most: a relay's backlog after a long absence is larger,
    // and the rest comes again at the next join.
    static constexpr size_t kCap = 300;

    struct Waiting {
        Json data;
        std::shared_ptr<DeliveryAck> ack; // null for an item without a delivery id
    };

    // Keeps the event for the drain, its acknowledgement deferred; true when
    // kept. A full inbox leaves it unacknowledged and logs "error"/
    // "inbox_overflow" the first time in this state's life. An event the
    // relay delivers again while its first delivery waits replaces that one.
    bool offer(const RelayEvent& event);
    // Defers the event's acknowledgement and never confirms it.
    static void leaveUnacknowledged(const RelayEvent& event);

    // The inbound road's handler of one relay message map.
    using Handler = std::function<QCoro::Task<InboundEnd>(Json)>;
    // Hands every waiting event to `handle`, each awaited before the next,
    // in arrival order, and acknowledges it when the handler answers
    // `acknowledge`; the others stay with the relay. Nothing when a
    // drain runs or nothing waits. While `storeOpen` is false nothing more is
    // handled: the rest stay unacknowledged for the relay. An event whose
    // handling throws is logged and left unacknowledged; the rest go on.
    QCoro::Task<> drain(Handler handle, std::function<bool()> storeOpen);

    size_t waiting() const { return m_waiting.size(); }
    bool draining() const { return m_draining; }

private:
    // Takes everything waiting for one drain; none while a drain runs.
    std::optional<std::deque<Waiting>> beginDrain();

    std::deque<Waiting> m_waiting;
    bool m_draining = false;
    bool m_overflowLogged = false;
    // Expires with the inbox; a drain checks it after each wait.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
