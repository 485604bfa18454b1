// Appearance and the message order: the facade over appearance_prefs.h.
#include "app/state/app_state.h"

#include "app/state/messages/search_families.h"
#include "app/theme/theme_palette.h"

namespace velkani {

// The palette is resolved from the stored id at each call, so a change to m_values.themeId shows
// at the next read with nothing cached here to refresh.
const AppThemeSpec& AppState::appTheme() const
{
    return themeById(m_values.themeId);
}

void AppState::setTheme(const QString& id)
{
    searchFamilies().appearance.setTheme(id);
}

void AppState::setThemeMode(ThemeMode mode)
{
    searchFamilies().appearance.setThemeMode(mode);
}

void AppState::setChatSkin(const ChatSkin& skin)
{
    searchFamilies().appearance.setChatSkin(skin);
}

void AppState::setSurfaceSkin(const SurfaceSkin& skin)
{
    searchFamilies().appearance.setSurfaceSkin(skin);
}

void AppState::setChatLine2(ChatLine2 line)
{
    searchFamilies().appearance.setChatLine2(line);
}

QCoro::Task<> AppState::setMessageOrder(MessageOrder order)
{
    // This is not a coroutine itself: the family's task goes straight to the caller, who awaits
    // that one.
    return searchFamilies().appearance.setMessageOrder(order);
}

} // namespace velkani
