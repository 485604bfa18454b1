/*
 * Builds the JSON object of an outgoing message and turns it into wire bytes. The setters write
 * through set() into one ordered object and return the payload, so the sender's chain of calls
 * fixes the member order and with it the bytes that encode() gives.
 */
#include "app/state/wire/message_payload.h"

#include "app/state/wire/control_message.h"
#include "app/state/wire/wire_json.h"

namespace velkani {

MessagePayload& MessagePayload::set(const char* key, Json value)
{
    m_members[key] = std::move(value);
    return *this;
}

MessagePayload& MessagePayload::setText(const char* key, const std::optional<QString>& value)
{
    // A present but empty string is still written; only a missing value leaves the member out.
    if (value)
        set(key, *value);
    return *this;
}

MessagePayload& MessagePayload::setGroup(const QString& groupId, qint64 epoch)
{
    return set("grp", Json { { "id", groupId }, { "e", epoch } });
}

MessagePayload& MessagePayload::setViewOnce(bool viewOnce)
{
    if (viewOnce)
        set("vo", true);
    return *this;
}

MessagePayload& MessagePayload::setForwardHops(int hops)
{
    if (hops >= 1) {
        set("fwd", true);
        set("fwdn", hops);
    }
    return *this;
}

MessagePayload& MessagePayload::setLinkPreview(const std::optional<LinkPreview>& preview)
{
    if (preview)
        set("lp", preview->toJson());
    return *this;
}

MessagePayload& MessagePayload::setDeniedPerms(qint64 bits)
{
    // Each bit is tested by itself, so 5 (1 + 4) writes "sv" and "cp" as false. A permission that
    // is not denied is left out rather than written as true.
    if (bits & kDenySave)
        set("sv", false);
    if (bits & kDenyForward)
        set("fw", false);
    if (bits & kDenyCopy)
        set("cp", false);
    return *this;
}

MessagePayload& MessagePayload::setTtl(qint64 seconds)
{
    if (seconds > 0)
        set("ttl", seconds);
    return *this;
}

MessagePayload& MessagePayload::setSentTime(
    qint64 sentMs, const std::optional<QString>& replyText, const std::optional<QString>& replyWire)
{
    set("sts", sentMs);
    setText("reply", replyText);
    return setText("rw", replyWire);
}

MessagePayload& MessagePayload::setControl(const ControlMessage& control)
{
    return set("ctl", control.json());
}

QByteArray MessagePayload::encode() const
{
    return encodeWire(m_members);
}

} // namespace velkani
