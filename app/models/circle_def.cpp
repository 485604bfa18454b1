/*
 * Converts a circle to and from its stored JSON; the id is the key outside that object, so it is
 * passed in separately.
 */
#include "app/models/circle_def.h"

#include "app/models/json_read.h"

namespace velkani {

CircleDef CircleDef::fromJson(const QString& id, const Json& map)
{
    using namespace jsonread;
    return CircleDef(id, textForm(member(map, "n")), number(member(map, "ds")).value_or(0), isTrue(member(map, "pr")),
        isTrue(member(map, "mu")));
}

Json CircleDef::toJson() const
{
    Json j = Json::object();
    j["n"] = m_name;
    // A `ds` of 0 or below is left out and reads back as 0.
    if (m_ds > 0)
        j["ds"] = m_ds;
    if (m_pr)
        j["pr"] = true;
    if (m_mu)
        j["mu"] = true;
    return j;
}

} // namespace velkani
