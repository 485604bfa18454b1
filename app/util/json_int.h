#pragma once

// The one reader of integers in stored and wire JSON. Each caller states the
// bounds it accepts and how reals read, and keeps its own failure (an
// exception, a default, "none"): the reader only answers with the integer or
// with none.

#include "app/util/json.h"

#include <limits>
#include <optional>

namespace velkani {

// How a JSON real such as 3.0 or 2.7 reads.
enum class JsonReals {
    Refused, // only JSON integers count: 3.0 is a real
    Truncated, // towards zero, then bounded like an integer
};

// What a number outside [min, max] reads as.
enum class JsonOutOfBounds {
    Refused,
    Clamped, // the nearer bound
};

struct JsonIntRule {
    qint64 min = std::numeric_limits<qint64>::min();
    qint64 max = std::numeric_limits<qint64>::max();
    JsonReals reals = JsonReals::Refused;
    JsonOutOfBounds outside = JsonOutOfBounds::Refused;
};

// The integer in `value` under `rule`; none for booleans, texts, null,
// containers, NaN, refused reals and refused out-of-bounds numbers. An
// unsigned value beyond the 64-bit signed range counts as above every bound,
// never as a wrapped negative.
std::optional<qint64> jsonInteger(const Json& value, const JsonIntRule& rule = {});

} // namespace velkani
