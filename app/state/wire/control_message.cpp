/*
 * Builds an outgoing control and wraps it in a payload for one peer or for a group. Setters return
 * the object, so a control can be built and wrapped in one expression.
 */
#include "app/state/wire/control_message.h"

#include "app/state/wire/message_payload.h"

namespace velkani {

ControlMessage::ControlMessage(const QString& op)
{
    m_members["op"] = op;
}

ControlMessage& ControlMessage::set(const char* key, Json value)
{
    m_members[key] = std::move(value);
    return *this;
}

MessagePayload ControlMessage::envelope(const QString& handle) const
{
    MessagePayload payload;
    payload.setControl(*this);
    // An unknown handle leaves "h" out rather than sending it empty.
    if (!handle.isEmpty())
        payload.set("h", handle);
    return payload;
}

MessagePayload ControlMessage::groupEnvelope(const QString& groupId, qint64 epoch) const
{
    MessagePayload payload;
    payload.setGroup(groupId, epoch).setControl(*this);
    return payload;
}

} // namespace velkani
