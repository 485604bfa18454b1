/*
 * Holds the current link verdict and the last power snapshot, writes their changes to the event
 * log and calls the one notify callback given at construction. Both setters store first and notify
 * last, so a listener that reads back sees the new value.
 */
#include "app/state/relay/link_health.h"

#include "app/diag/event_log.h"
#include "app/util/clock.h"

namespace velkani {

QString LinkHealth::nameOf(NetVerdict verdict)
{
    switch (verdict) {
    case NetVerdict::healthy:
        return QStringLiteral("healthy");
    case NetVerdict::offline:
        return QStringLiteral("offline");
    case NetVerdict::interfered:
        return QStringLiteral("interfered");
    case NetVerdict::unreachable:
        return QStringLiteral("unreachable");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("healthy");
}

void LinkHealth::applyVerdict(NetVerdict verdict)
{
    if (verdict == m_verdict)
        return;
    m_verdict = verdict;
    EventLog::instance().log(u"net", u"verdict", Json { { "v", nameOf(verdict) } });
    m_notify();
}

void LinkHealth::refreshPowerInfo(const QString& why, bool lowPowerSetting, std::optional<Json> summary)
{
    // The summary is moved from here, so the code below reads the member.
    m_powerInfo = std::move(summary);
    m_powerInfoAt = Clock::instance().nowMs();
    if (m_powerInfo && m_powerInfo->is_object()) {
        const Json& p = *m_powerInfo;
        // Missing or non-boolean flags are logged as false, while a missing level or thermal value
        // is logged as null.
        Json data { { "why", why }, { "lvl", p.value("level", Json()) },
            { "chg", p.value("charging", Json()) == Json(true) }, { "saver", p.value("saver", Json()) == Json(true) },
            { "thermal", p.value("thermal", Json()) }, { "lp", lowPowerSetting } };
        if (const auto t = p.find("tempC"); t != p.end() && t->is_number())
            data["t"] = *t;
        EventLog::instance().log(u"power", u"info", std::move(data));
    }
    m_notify();
}

} // namespace velkani
