// Appearance and the message order: the facade over appearance_prefs.h.
#include "app/state/app_state.h"

#include "app/state/appearance/appearance_prefs.h"
#include "app/theme/theme_palette.h"

namespace velkani {

// Built on first use and kept, so the setters below all go through one object.
AppearancePrefs& AppState::appearancePrefs()
{
    if (!m_appearancePrefs)
        m_appearancePrefs = std::make_unique<AppearancePrefs>(*this);
    return *m_appearancePrefs;
}

// Reads the stored id directly, so asking for the theme does not build the preferences object.
const AppThemeSpec& AppState::appTheme() const
{
    return themeById(m_values.themeId);
}

void AppState::setTheme(const QString& id)
{
    appearancePrefs().setTheme(id);
}

void AppState::setThemeMode(ThemeMode mode)
{
    appearancePrefs().setThemeMode(mode);
}

void AppState::setChatSkin(const ChatSkin& skin)
{
    appearancePrefs().setChatSkin(skin);
}

void AppState::setSurfaceSkin(const SurfaceSkin& skin)
{
    appearancePrefs().setSurfaceSkin(skin);
}

void AppState::setChatLine2(ChatLine2 line)
{
    appearancePrefs().setChatLine2(line);
}

// Passes on the task it gets without being a coroutine itself, so the caller awaits the
// preferences' own task and receives its errors.
QCoro::Task<> AppState::setMessageOrder(MessageOrder order)
{
    return appearancePrefs().setMessageOrder(order);
}

} // namespace velkani
