#pragma once

// What a message still in the outbox carries when it goes again: its
// payload by media kind, one-to-one or to a group, with the remaining
// lifetime and the forward marks. None when the message is not resent in
// that form (a one-to-one poll, a group pay request, a stored text that does
// not decode for its kind, media without its key or file).

#include "app/models/group.h"
#include "app/models/message.h"
#include "app/state/wire/message_payload.h"

#include <optional>

namespace velkani::resend_payload {

// 0 without an expiry; otherwise the remaining lifetime in whole seconds
// rounded up, 1 once it has run out.
qint64 resendTtl(const Message& message);
// {"ttl" when above 0, "fwd": true and "fwdn" for one hop or more}.
Json resendExtras(const Message& message);

// Media that must be uploaded before it can be resent: a media message
// with a key and a file but no blob id yet.
bool needsUpload(const Message& message);

// An expression whose reference names the user's own face: the peer needs
// the user's face card to show it.
bool showsOwnFace(const Message& message);

// `handle` is the user's handle, left out when empty.
std::optional<MessagePayload> oneToOne(const Message& message, const QString& handle);
std::optional<MessagePayload> group(const Message& message, const Group& group, const QString& handle);

} // namespace velkani::resend_payload
