#pragma once

// The one text form of every wire object: compact JSON (no insignificant
// white space), members in their order, UTF-8. Senders, the franking stamp
// and the receiver's tag check all encode through it, so the same object
// always gives the same bytes.

#include "app/util/json.h"

#include <QByteArray>

#include <optional>

namespace velkani {

QByteArray encodeWire(const Json& value);
// The JSON value of received bytes; none when they are not UTF-8 JSON.
std::optional<Json> decodeWire(const QByteArray& bytes);

} // namespace velkani
