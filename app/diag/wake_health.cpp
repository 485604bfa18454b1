/*
 * Rates how likely the system is to stop the app in the background, from a reading's vendor names
 * and two flags. The log entry and the summary line both take their verdict from atRisk.
 */
#include "app/diag/wake_health.h"

#include <QStringList>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr std::array<QStringView, 15> kAggressiveVendors = {
    u"xiaomi",
    u"redmi",
    u"poco",
    u"huawei",
    u"honor",
    u"oppo",
    u"realme",
    u"oneplus",
    u"vivo",
    u"iqoo",
    u"meizu",
    u"asus",
    u"letv",
    u"tecno",
    u"infinix",
};

bool isAggressive(const QString& name)
{
    // The whole name is compared as it stands, so "Xiaomi" with a capital would not match.
    return std::find(kAggressiveVendors.begin(), kAggressiveVendors.end(), QStringView(name))
        != kAggressiveVendors.end();
}

} // namespace

bool WakeStatus::aggressiveVendor() const
{
    return isAggressive(manufacturer) || isAggressive(brand);
}

bool WakeStatus::atRisk() const
{
    // The order decides: a restriction outweighs a battery exemption, and an exemption outweighs
    // the vendor.
    if (backgroundRestricted)
        return true;
    if (batteryOptExempt)
        return false;
    return aggressiveVendor();
}

Json WakeStatus::toLog() const
{
    // The brand is not logged, so "at_risk" can be true beside a manufacturer that is not on the
    // list.
    return Json { { "mfr", manufacturer }, { "bopt_exempt", batteryOptExempt },
        { "bg_restricted", backgroundRestricted }, { "at_risk", atRisk() } };
}

QString WakeStatus::summary() const
{
    QStringList parts {
        u"wake: "_s + (manufacturer.isEmpty() ? QStringLiteral("?") : manufacturer),
        batteryOptExempt ? QStringLiteral("battery-opt exempt") : QStringLiteral("battery-opt ACTIVE"),
        backgroundRestricted ? QStringLiteral("bg RESTRICTED") : QStringLiteral("bg ok"),
    };
    if (atRisk())
        parts.append(QStringLiteral("⚠ AT RISK"));
    return parts.join(u" · ");
}

QCoro::Task<std::optional<WakeStatus>> WakeHealth::status()
{
    // A desktop process is never stopped for battery reasons.
    co_return std::nullopt;
}

} // namespace velkani
