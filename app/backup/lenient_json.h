#pragma once

// Reading of stored backup settings that never fails: what the plan, the
// places and the statuses share.

#include "app/util/json.h"
#include "app/util/json_parse.h"

#include <QString>

#include <optional>

namespace velkani::LenientJson {

// The parsed text; null for an absent, empty or unparsable text.
inline Json parse(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return Json(nullptr);
    Json value = parseJson(*text);
    return value.is_discarded() ? Json(nullptr) : value;
}

// The integer member `key` when it lies in [low, high], else `fallback`.
inline int integerIn(const Json& object, const char* key, int low, int high, int fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return fallback;
    const qint64 value = it->get<qint64>();
    return value >= low && value <= high ? static_cast<int>(value) : fallback;
}

// A text as itself, any other value as its JSON text ("22" for 22).
inline QString textOf(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

} // namespace velkani::LenientJson
