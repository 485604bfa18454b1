#pragma once

// What the relay made of one outgoing message item: taken (a reply "ok"),
// refused (any other reply, or held back under sealed-only delivery) or lost
// (its socket went away before a reply came, or a full buffer dropped it).
// A ticket settles once and stays open while no answer has come, so a relay
// that holds its replies keeps the sender waiting. Main thread only.

#include "app/net/transport/pending.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace velkani {

enum class SendOutcome { ok, refused, lost };

class SendTicket {
public:
    // The first outcome wins; later ones are ignored.
    void settle(SendOutcome outcome);
    const std::optional<SendOutcome>& outcome() const { return m_outcome; }
    // Completes once settled; the caller keeps the ticket alive meanwhile.
    QCoro::Task<SendOutcome> wait();

private:
    std::optional<SendOutcome> m_outcome;
    std::vector<std::shared_ptr<Pending<SendOutcome>>> m_waiters;
};

using SendTicketPtr = std::shared_ptr<SendTicket>;
using SendTickets = std::vector<SendTicketPtr>;

SendTickets newTickets(size_t count);
void settleAll(const SendTickets& tickets, SendOutcome outcome);
// Waits for every ticket: refused when any was refused, else lost when any
// was lost, else ok (also for no tickets).
QCoro::Task<SendOutcome> jointOutcome(SendTickets tickets);

} // namespace velkani
