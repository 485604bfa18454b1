#pragma once

// Theme assembly: one palette (already carrying the user's surface skin)
// becomes the complete style of the UI — colour scheme, component styles,
// text colours, the page transition and the theme's extensions (the tokens,
// and after a chat skin is applied the bubble colours and chat backdrop).

#include "app/theme/bubble_colors.h"
#include "app/theme/velkani_chrome.h"
#include "app/theme/velkani_tokens.h"

#include <optional>

namespace velkani {

struct TextStyleSpec {
    Argb colour = 0;
    double size = 0;
    int weight = 400;
    double letterSpacing = 0;
    double lineHeight = 0; // 0: the font's own
    bool operator==(const TextStyleSpec&) const = default;
};

// The fifteen text styles; the display colour goes to the display styles,
// the two larger headlines and the smallest body style, the body colour to
// the rest.
enum class TextRole {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

struct ThemeData {
    struct ColourScheme {
        bool dark = false;
        Argb primary = 0, onPrimary = 0, secondary = 0, onSecondary = 0, error = 0, onError = 0;
        Argb surface = 0, onSurface = 0;
    } scheme;
    Argb scaffoldBackground = colour::kTransparent;
    struct AppBar {
        Argb background = colour::kTransparent, iconColour = 0;
        bool centreTitle = false;
        TextStyleSpec title;
        bool darkStatusIcons = false;
    } appBar;
    struct Menu {
        Argb fill = 0;
        ChromeShape shape;
        TextStyleSpec text;
    } menu;
    struct Dialog {
        Argb background = 0;
        ChromeShape shape;
        TextStyleSpec title, content;
        Argb barrier = 0;
        double maxWidth = 0;
    } dialog;
    struct Sheet {
        Argb background = 0;
        ChromeShape shape;
        Argb barrier = 0;
    } sheet;
    struct Tooltip {
        ChromeBox box;
        TextStyleSpec text;
    } tooltip;
    Argb divider = 0;
    Argb card = 0;
    Argb displayText = 0;
    Argb bodyText = 0;
    // Page routes fade through (see fadeThroughOpacity); on this desktop
    // platform always on.
    bool fadeThrough = true;

    VelkaniTokens tokens;
    std::optional<BubbleColors> bubbles;
    std::optional<ChatSkinTheme> chatSkin;

    Argb textColour(TextRole role) const;
};

class VelkaniTheme {
public:
    static ThemeData from(const ThemePalette& palette);
    // Light and dark themes of a stored choice: the theme with `themeId`
    // (the first theme when none matches), each palette with the surface
    // skin, then the chat skin applied.
    static std::pair<ThemeData, ThemeData> forChoice(
        const QString& themeId, const SurfaceSkin& surfaces, const ChatSkin& chat);
};

// Opacity of a page under the fade-through transition: `forward` is the
// page's own route animation, `covered` that of a route pushed above it
// (both 0 to 1). Nothing slides or scales.
double fadeThroughOpacity(double forward, double covered);

} // namespace velkani
