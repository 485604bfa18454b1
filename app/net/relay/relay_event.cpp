/*
 * Names event types for text output, builds events and sends a delivery's acknowledgement at most
 * once.
 */
#include "app/net/relay/relay_event.h"

namespace velkani {

QString toString(RelayEventType type)
{
    // Indexed by enum value, so the order must match RelayEventType: held is 12 and gives
    // "RelayEventType.held".
    static const char* const names[] = { "joined", "message", "typing", "receipt", "presence", "error", "closed",
        "reconnecting", "upgradeRequired", "appExpired", "verifyCode", "lostFlag", "held", "securityNotice" };
    return QStringLiteral("RelayEventType.") + QString::fromLatin1(names[int(type)]);
}

void DeliveryAck::confirm()
{
    if (m_confirmed)
        return;
    // Set before sending, so a confirm() reached from within m_send returns early.
    m_confirmed = true;
    m_send(m_id);
}

RelayEvent RelayEvent::of(RelayEventType type, Json data)
{
    RelayEvent event;
    event.type = type;
    event.data = std::move(data);
    return event;
}

RelayEvent RelayEvent::error(QString message)
{
    RelayEvent event;
    event.type = RelayEventType::error;
    event.message = std::move(message);
    return event;
}

} // namespace velkani
