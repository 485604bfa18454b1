#pragma once

// The palettes of the nine built-in themes (light and dark each), the
// process-wide current palette for code without a theme at hand, and the
// currency icon of the device's region.

#include "app/theme/chat_skin.h"
#include "app/theme/surface_skin.h"

#include <QString>

#include <optional>
#include <vector>

namespace velkani {

struct ThemePalette {
    Argb page = 0, surface = 0, surface2 = 0, ink = 0, ink2 = 0, muted = 0;
    Argb clear = colour::kTransparent;
    Argb border = 0, brand = 0, accent = 0, brandTint = 0, onBrand = 0, outBubble = 0;
    Argb outInk = colour::kWhite;
    Argb inBubble = 0, inInk = 0, chatBackground = 0, softFill = 0, onSoftFill = 0;
    Argb success = 0, warn = 0, danger = 0;
    Wallpaper wallpaper = Wallpaper::none;
    bool dark = false;
    SurfaceSkin surfaces;

    bool isLight() const { return !dark; }
    // A copy carrying `skin`; `clear` and `outInk` return to their defaults.
    ThemePalette withSurfaces(const SurfaceSkin& skin) const;
    bool operator==(const ThemePalette&) const = default;
};

struct AppThemeSpec {
    QString id;
    QString name;
    ThemePalette light;
    ThemePalette dark;
};

// The nine built-in themes in list order.
const std::vector<AppThemeSpec>& builtInThemes();
// The theme with `id`, or the first theme when none matches.
const AppThemeSpec& themeById(const QString& id);

// The palette currently shown, for painters, notifications and helpers that
// have no theme at hand. Starts as the dark palette of the first theme.
class VelkaniColors {
public:
    static const ThemePalette& current();
    static void setCurrent(const ThemePalette& palette);

    static Argb brand() { return current().brand; }
    static Argb blue() { return brand(); }
    static Argb green() { return brand(); }
    static Argb cyan() { return brand(); }
    static Argb purple() { return brand(); }
    static Argb brandDeep() { return current().dark ? current().brand : current().accent; }
    static Argb violet() { return current().accent; }
    static Argb onBrand() { return current().onBrand; }
    static Argb lInk() { return current().ink; }
    static Argb dPage() { return current().page; }
    static Argb success() { return current().success; }
    static Argb warn() { return current().warn; }
    static Argb danger() { return current().danger; }
    // Both stops of the living gradient; the glass edge runs over them from
    // the top-left to the bottom-right corner.
    static std::pair<Argb, Argb> livingStops() { return { brand(), brand() }; }
};

enum class CurrencyIcon { rupee, euro, pound, yen, yuan, ruble, lira, franc, dollar, payments };

// The icon of a payment action for a region code (trimmed, any case).
CurrencyIcon currencyIconForRegion(const std::optional<QString>& region);
// The rounded-style icon name of the icon set.
QString currencyIconName(CurrencyIcon icon);

} // namespace velkani
