#pragma once

// The members every outgoing message carries besides its own content: the
// denied permissions, the sent time with the reply reference, and the
// expiry time a lifetime gives. Shared by the text and media senders.

#include "app/models/message.h"
#include "app/util/json.h"

namespace velkani {

class MessagePayload;

namespace send_wire {

// {"sv": false} for bit 1, {"fw": false} for bit 2, {"cp": false} for bit 4 of
// the message's permissions, in that order; empty for none.
Json permsToWire(const Message& message);
// {"sts": the sent time, or the local time when none, in ms}.
Json stsWire(const Message& message);
// stsWire plus "reply" and "rw" when the message has them.
Json msgWire(const Message& message);
// The expiry in ms since the epoch of a lifetime in seconds from now; 0
// (never) below one second.
qint64 expiryFrom(qint64 seconds);
// Adds each member of `members` to the payload, in order; a member already
// there keeps its place.
void merge(MessagePayload& into, const Json& members);
// A text's own members, in wire order: "mid", "text", "vo", "reply", "rw",
// the forward hops and the link card.
void setTextBody(MessagePayload& payload, const Message& message);

} // namespace send_wire

} // namespace velkani
