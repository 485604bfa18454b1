/*
 * Makes the shared pieces of outgoing messages. The permission and reply pieces go through a
 * temporary MessagePayload, so its rules on what is written also hold here, and merge() can add
 * such a piece to a payload.
 */
#include "app/state/wire/send_wire.h"

#include "app/state/wire/message_payload.h"
#include "app/util/clock.h"

namespace velkani::send_wire {

Json permsToWire(const Message& message)
{
    return MessagePayload().setDeniedPerms(message.perms()).json();
}

Json stsWire(const Message& message)
{
    return Json { { "sts", message.sentAt().value_or(message.t()) } };
}

Json msgWire(const Message& message)
{
    return MessagePayload()
        .setSentTime(message.sentAt().value_or(message.t()), message.replyToText(), message.replyToWire())
        .json();
}

qint64 expiryFrom(qint64 seconds)
{
    // The clock counts in ms, hence the factor: 60 seconds adds 60000.
    return seconds < 1 ? 0 : Clock::instance().nowMs() + seconds * 1000;
}

void merge(MessagePayload& into, const Json& members)
{
    for (const auto& [key, value] : members.items())
        into.set(key.c_str(), value);
}

void setTextBody(MessagePayload& payload, const Message& message)
{
    // A missing wire id is written as an empty string, so "mid" is present in every text body.
    payload.set("mid", message.wireId().value_or(QString()))
        .set("text", message.text())
        .setViewOnce(message.viewOnce())
        .setText("reply", message.replyToText())
        .setText("rw", message.replyToWire())
        .setForwardHops(message.forwardHops())
        .setLinkPreview(message.linkPreview());
}

} // namespace velkani::send_wire
