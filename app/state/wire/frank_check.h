#pragma once

// The receiver's side of the franking stamp: the payload as the sender
// stamped it is the received object without "v" and "fr", encoded again in
// the same order and compact form.

#include "app/util/json.h"

#include <QByteArray>

namespace velkani {

// The wire bytes of `payload` without its "v" and "fr" members.
QByteArray unstampedBytes(const Json& payload);

// Whether "fr"."t" is the HMAC-SHA-256 under "fr"."k" of the unstamped bytes.
// The tags are compared in constant time; a missing or malformed stamp is false.
bool frankTagMatches(const Json& payload);

} // namespace velkani
