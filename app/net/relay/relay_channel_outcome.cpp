/*
 * Each ticket carries one item's result from whoever settles it to the coroutines waiting on it,
 * and jointOutcome() folds several tickets into one result.
 */
#include "app/net/relay/relay_channel_outcome.h"

namespace velkani {

void SendTicket::settle(SendOutcome outcome)
{
    if (m_outcome)
        return;
    m_outcome = outcome;
    // The list is emptied before the first waiter is resolved, so nothing a resolve sets off can
    // change the vector being walked.
    for (auto& waiter : std::exchange(m_waiters, {}))
        waiter->resolve(outcome);
}

QCoro::Task<SendOutcome> SendTicket::wait()
{
    // A ticket settled earlier answers at once; a waiter added after settle() would never be
    // resolved.
    if (m_outcome)
        co_return *m_outcome;
    auto waiter = std::make_shared<Pending<SendOutcome>>();
    m_waiters.push_back(waiter);
    co_return co_await waiter->wait();
}

SendTickets newTickets(size_t count)
{
    SendTickets tickets;
    tickets.reserve(count);
    for (size_t i = 0; i < count; ++i)
        tickets.push_back(std::make_shared<SendTicket>());
    return tickets;
}

void settleAll(const SendTickets& tickets, SendOutcome outcome)
{
    for (const SendTicketPtr& ticket : tickets) {
        if (ticket)
            ticket->settle(outcome);
    }
}

QCoro::Task<SendOutcome> jointOutcome(SendTickets tickets)
{
    bool refused = false;
    bool lost = false;
    // No early exit on a refusal: the result comes only after the last ticket has settled. Null
    // tickets are skipped.
    for (const SendTicketPtr& ticket : tickets) {
        if (!ticket)
            continue;
        const SendOutcome outcome = co_await ticket->wait();
        refused = refused || outcome == SendOutcome::refused;
        lost = lost || outcome == SendOutcome::lost;
    }
    co_return refused ? SendOutcome::refused : lost ? SendOutcome::lost : SendOutcome::ok;
}

} // namespace velkani
