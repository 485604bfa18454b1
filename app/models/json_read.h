#pragma once

// Lenient readers for the stored and wire JSON forms of the models: a member
// that is missing or of the wrong type reads as "nothing", and the caller
// applies the field's default. None of them throws.

#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani::jsonread {

// The member `key` of an object, or nullptr when `map` is no object or lacks it.
const Json* member(const Json& map, const char* key);

// Any JSON number as an integer, truncated towards zero and saturated to the
// 64-bit range; none for anything else.
std::optional<qint64> number(const Json* value);

// Only a JSON integer (2.0 is a real and does not count).
std::optional<qint64> integer(const Json* value);

// A JSON text; none for anything else.
std::optional<QString> text(const Json* value);
// The text member `key` of a map; none when missing or not a text.
std::optional<QString> textAt(const Json& map, const char* key);

// True only for the JSON boolean true.
bool isTrue(const Json* value);

// The text form of any value: a text itself, "" for null or missing, the
// JSON spelling of anything else (5, 2.5, true).
QString textForm(const Json* value);

} // namespace velkani::jsonread
