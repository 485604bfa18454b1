/*
 * Too much nesting and bad syntax both come back as one discarded value, without an exception.
 */
#include "relay/client_json.h"

#include "app/util/json_depth.h"

namespace velkani::relay {

Json parseClientJson(std::string_view text)
{
    if (!jsonNestingWithin(text, kMaxJsonDepth))
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

} // namespace velkani::relay
