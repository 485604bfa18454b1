#include "app/state/appearance/appearance_family.h"

#include "app/state/prefs/settings_values.h"
#include "app/theme/theme_palette.h"

namespace velkani {

const AppThemeSpec& AppearanceFamily::appTheme() const
{
    return themeById(m_hooks.shell().themeId);
}

} // namespace velkani
