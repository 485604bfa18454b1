#pragma once

// Reading the fields of a received call signal (anything of the wrong type
// counts as absent), and writing a description into one.

#include "app/calls/media/media_types.h"
#include "app/util/json.h"

#include <optional>

namespace velkani::signal_fields {

inline std::optional<QString> textAt(const Json& map, const char* key)
{
    const auto found = map.find(key);
    if (found == map.end() || !found->is_string())
        return std::nullopt;
    return qstr(found->get<std::string>());
}

inline bool flagAt(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_boolean() && found->get<bool>();
}

// {"type", "sdp"} with a text "sdp"; none for anything else.
inline std::optional<SessionDescription> descriptionAt(const Json& map)
{
    const auto found = map.find("sdp");
    if (found == map.end() || !found->is_object())
        return std::nullopt;
    const std::optional<QString> sdp = textAt(*found, "sdp");
    if (!sdp)
        return std::nullopt;
    return SessionDescription { *sdp, textAt(*found, "type").value_or(QString()) };
}

// A description as a signal carries it.
inline Json descriptionJson(const SessionDescription& description)
{
    return Json { { "type", description.type }, { "sdp", description.sdp } };
}

} // namespace velkani::signal_fields
