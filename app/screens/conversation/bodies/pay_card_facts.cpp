/*
 * Mirrors a payment request into fields that QML reads, signalling once after all of them are set
 * and only when one differs. Marking as paid goes to the messages state.
 */
#include "app/screens/conversation/bodies/pay_card_facts.h"

#include "app/models/conversation.h"
#include "app/screens/conversation/bodies/upi_link.h"
#include "app/state/app_state.h"
#include "app/state/messages/messages_family.h"

namespace velkani {

PayCardFacts::PayCardFacts(QObject* parent) : MessageFollower(parent)
{
}

void PayCardFacts::rebuild()
{
    const Found found = find();
    const bool pay = found.message && found.message->mediaKind() == MediaKind::pay;
    // Any other kind of message gets a default request, so old values do not linger.
    const PayRequest request = pay ? PayRequest::fromBody(found.message->text()) : PayRequest();
    const bool mine = pay && found.message->mine();
    if (pay == m_pay && mine == m_mine && request.amount == m_amount && request.note == m_note && request.vpa == m_vpa
        && request.paid == m_paid)
        return;
    m_pay = pay;
    m_mine = mine;
    m_amount = request.amount;
    m_note = request.note;
    m_vpa = request.vpa;
    m_paid = request.paid;
    Q_EMIT changed();
}

void PayCardFacts::markPaid()
{
    const Found found = find();
    // Both flags date from the last rebuild, and m_paid is not set here.
    if (!found.message || m_paid || m_mine)
        return;
    found.state->messages().markPaid(*found.conversation, *found.message);
}

} // namespace velkani
