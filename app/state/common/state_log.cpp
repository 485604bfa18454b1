/*
 * Shortens id texts in event data before handing it to the event log. logState passes its data
 * through withIdsCut, which asks isIdMember about the name of each top-level text member.
 */
#include "app/state/common/state_log.h"

#include "app/diag/event_log.h"

#include <algorithm>
#include <array>

namespace velkani {

bool isIdMember(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> kIdNames { "id", "from", "to", "peer", "acct", "account",
        "sender", "wire", "cid", "gid", "dev", "target" };
    if (std::find(kIdNames.begin(), kIdNames.end(), name) != kIdNames.end())
        return true;
    // The suffix test is case-sensitive: "call_id" and "peerId" match, "paid" does not.
    return name.ends_with("_id") || name.ends_with("Id");
}

Json withIdsCut(Json data)
{
    // Data that is not an object, such as logState's default null, has no member names to judge.
    if (!data.is_object())
        return data;
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it->is_string() && isIdMember(it.key()))
            *it = EventLog::shortId(QString::fromStdString(it->get<std::string>()));
    }
    return data;
}

void logState(QStringView cat, QStringView action, Json data)
{
    EventLog::instance().log(cat, action, withIdsCut(std::move(data)));
}

} // namespace velkani
