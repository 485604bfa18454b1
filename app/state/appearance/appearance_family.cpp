/*
 * Resolves the current theme and manages the wallpaper files around the chat skin. A picture is
 * first kept on disk, and a skin may then name it; one that no skin took is dropped.
 */
#include "app/state/appearance/appearance_family.h"

#include "app/state/appearance/wallpaper_pictures.h"
#include "app/state/prefs/settings_values.h"
#include "app/theme/chat_skin.h"
#include "app/theme/theme_palette.h"

namespace velkani {

const AppThemeSpec& AppearanceFamily::appTheme() const
{
    return themeById(m_hooks.shell().themeId);
}

QCoro::Task<std::optional<QString>> AppearanceFamily::keepWallpaper(QByteArray bytes, QString extension)
{
    return WallpaperPictures::keep(m_hooks.store, std::move(bytes), std::move(extension));
}

void AppearanceFamily::dropWallpaper(const QString& path)
{
    // The picture in use must stay. A skin without a picture holds an empty optional, which equals
    // no path, so it never blocks the removal.
    if (ChatSkin::decode(m_hooks.shell().chatSkin).image == path)
        return;
    auto forgetting = WallpaperPictures::forget(m_hooks.store, path);
    Q_UNUSED(forgetting);
}

} // namespace velkani
