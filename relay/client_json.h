#pragma once

// JSON from a client (a request body, a WebSocket frame), parsed only when
// its nesting stays within kMaxJsonDepth: the parser, every copy and every
// walk of a document recurse once per level, so a deep one would exhaust
// the relay's stack.

#include "app/util/json.h"

#include <QByteArray>

#include <string_view>

namespace velkani::relay {

// Arrays and objects inside one another, the outermost counting one. The
// app's deepest frame (an item inside a batch inside a frame) is under 10.
inline constexpr int kMaxJsonDepth = 64;

// The parsed document; a discarded value when `text` is malformed or nested too deep.
Json parseClientJson(std::string_view text);
inline Json parseClientJson(const QByteArray& bytes)
{
    return parseClientJson(std::string_view(bytes.constData(), size_t(bytes.size())));
}

} // namespace velkani::relay
