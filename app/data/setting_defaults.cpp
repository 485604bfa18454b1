#include "app/data/setting_defaults.h"

namespace velkani {

bool SettingDefaults::flag(const std::optional<QString>& raw, bool defaultValue)
{
    // Unknown text falls to the default side, so a damaged value never turns
    // an opt-in feature on or an opt-out feature off.
    if (defaultValue)
        return raw != QStringLiteral("0");
    return raw == QStringLiteral("1");
}

} // namespace velkani
