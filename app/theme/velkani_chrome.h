#pragma once

// Style rules of the app's chrome (menus, popups, dialogs, sheets, panels,
// tips, notices, search boxes and inputs). A part the user coloured in the
// palette's surface skin wins; otherwise the colour comes from the palette,
// with ink chosen to stay readable on its fill.

#include "app/theme/velkani_tokens.h"

#include <optional>

namespace velkani {

// An outline: none when `colour` is unset.
struct ChromeEdge {
    std::optional<Argb> colour;
    double width = 1.25;
    bool operator==(const ChromeEdge&) const = default;
};

// A rounded rectangle with an outline; boxes add a fill.
struct ChromeShape {
    double radius = 0;
    ChromeEdge outline;
    bool operator==(const ChromeShape&) const = default;
};

struct ChromeBox {
    Argb fill = 0;
    ChromeEdge border;
    double radius = 0;
    bool operator==(const ChromeBox&) const = default;
};

class VelkaniChrome {
public:
    static double contrast(Argb a, Argb b) { return colour::contrast(a, b); }

    static Argb edgeColor(const ThemePalette& p);
    static Argb fill(const ThemePalette& p);
    static Argb menuFill(const ThemePalette& p);
    static Argb popupTitle(const ThemePalette& p);
    static Argb popupText(const ThemePalette& p);
    static Argb menuInk(const ThemePalette& p);
    static Argb menuInk2(const ThemePalette& p);
    static Argb popupEdgeColor(const ThemePalette& p);
    static Argb menuEdgeColor(const ThemePalette& p);
    static Argb inputEdgeColor(const ThemePalette& p);
    static Argb searchFill(const ThemePalette& p);
    static Argb searchInk(const ThemePalette& p);
    static Argb searchHint(const ThemePalette& p);
    static Argb searchEdge(const ThemePalette& p);
    static Argb noticeFill(const ThemePalette& p, SurfacePart fillPart);
    static Argb noticeInk(const ThemePalette& p, SurfacePart fillPart, SurfacePart textPart);

    static ChromeEdge popupSide(const ThemePalette& p);
    static ChromeEdge menuSide(const ThemePalette& p);
    static ChromeEdge side(const ThemePalette& p);
    static ChromeEdge fieldBorder(const ThemePalette& p) { return side(p); }
    static ChromeEdge inputBorder(const ThemePalette& p);
    static ChromeShape sheetShape(const ThemePalette& p);
    static ChromeShape panelShape(const ThemePalette& p);
    static ChromeShape menuShape(const ThemePalette& p);
    static ChromeBox tipBox(const ThemePalette& p);
    static ChromeBox panelBox(const ThemePalette& p);
    static ChromeBox searchBox(const ThemePalette& p);

    // The tokens for the content of a popup, so that everything inside
    // follows the popup's colours; none when the popup keeps the page tokens.
    static std::optional<VelkaniTokens> popupScope(const VelkaniTokens& tokens);
};

} // namespace velkani
