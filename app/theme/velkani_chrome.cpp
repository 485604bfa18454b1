/*
 * Resolves every chrome colour through the same chain: the part the user coloured, then a colour
 * derived from a related coloured part, then the palette. The functions are stateless and build on
 * each other, so edges, shapes and boxes are put together from the single-colour rules above them.
 * A change to a basic rule such as edgeColor() or fill() therefore reaches menus, popups, notices
 * and search boxes alike.
 */
#include "app/theme/velkani_chrome.h"

namespace velkani {
namespace {

using P = SurfacePart;

// Empty when the user left the part uncoloured; callers rely on that to choose their fallback.
std::optional<Argb> part(const ThemePalette& p, SurfacePart which)
{
    return p.surfaces[which];
}

// The coloured part, else ink on the coloured fill, else the palette's colour.
Argb inkRule(const ThemePalette& p, SurfacePart text, SurfacePart fill, Argb fallback)
{
    if (const auto c = part(p, text))
        return *c;
    // With only the fill coloured, the palette's ink might be unreadable on it, so the ink is
    // derived from the fill.
    if (const auto f = part(p, fill))
        return colour::inkOn(*f);
    return fallback;
}

} // namespace

Argb VelkaniChrome::edgeColor(const ThemePalette& p)
{
    // The brand needs a contrast of at least 3 against the page, so 2.9 gives the accent. The
    // accent itself is not measured.
    return colour::contrast(p.brand, p.page) >= 3 ? p.brand : p.accent;
}

Argb VelkaniChrome::fill(const ThemePalette& p)
{
    return part(p, P::popupFill).value_or(p.page);
}
Argb VelkaniChrome::menuFill(const ThemePalette& p)
{
    return part(p, P::menuFill).value_or(p.page);
}
Argb VelkaniChrome::popupTitle(const ThemePalette& p)
{
    return inkRule(p, P::popupTitle, P::popupFill, p.ink);
}
Argb VelkaniChrome::popupText(const ThemePalette& p)
{
    return inkRule(p, P::popupText, P::popupFill, p.ink2);
}
Argb VelkaniChrome::menuInk(const ThemePalette& p)
{
    return inkRule(p, P::menuText, P::menuFill, p.ink);
}

Argb VelkaniChrome::menuInk2(const ThemePalette& p)
{
    // The palette's second ink only suits the palette's own fill. Once text or fill is coloured, a
    // fainter menuInk() is used to keep the two inks related.
    if (!part(p, P::menuText) && !part(p, P::menuFill))
        return p.ink2;
    return colour::withOpacity(menuInk(p), 0.78);
}

Argb VelkaniChrome::popupEdgeColor(const ThemePalette& p)
{
    return part(p, P::popupEdge).value_or(edgeColor(p));
}
Argb VelkaniChrome::menuEdgeColor(const ThemePalette& p)
{
    return part(p, P::menuEdge).value_or(edgeColor(p));
}

Argb VelkaniChrome::inputEdgeColor(const ThemePalette& p)
{
    if (p.isLight())
        return edgeColor(p);
    // The faintest blend of page toward brand that still reads as an edge.
    for (int step = 45; step <= 100; ++step) {
        const Argb blend = colour::lerp(p.page, p.brand, step / 100.0);
        if (colour::contrast(blend, p.page) >= 3)
            return blend;
    }
    // Reached when even the pure brand stays below 3; unlike edgeColor(), this does not turn to
    // the accent.
    return p.brand;
}

Argb VelkaniChrome::searchFill(const ThemePalette& p)
{
    return part(p, P::searchFill).value_or(colour::withOpacity(p.surface, 0.86));
}

Argb VelkaniChrome::searchInk(const ThemePalette& p)
{
    const auto f = part(p, P::searchFill);
    return f ? colour::inkOn(*f) : p.ink;
}

Argb VelkaniChrome::searchHint(const ThemePalette& p)
{
    if (const auto c = part(p, P::searchHint))
        return *c;
    if (const auto f = part(p, P::searchFill))
        return colour::withOpacity(colour::inkOn(*f), 0.62);
    return p.muted;
}

Argb VelkaniChrome::searchEdge(const ThemePalette& p)
{
    return part(p, P::searchEdge).value_or(inputEdgeColor(p));
}

Argb VelkaniChrome::noticeFill(const ThemePalette& p, SurfacePart fillPart)
{
    return part(p, fillPart).value_or(fill(p));
}

Argb VelkaniChrome::noticeInk(const ThemePalette& p, SurfacePart fillPart, SurfacePart textPart)
{
    // An uncoloured notice takes the popup fill in noticeFill(), so its ink falls back to the
    // popup title colour, which is matched to that fill.
    return inkRule(p, textPart, fillPart, popupTitle(p));
}

ChromeEdge VelkaniChrome::popupSide(const ThemePalette& p)
{
    // The switch wins over the colour: with popup edges off, a coloured popupEdge is not drawn.
    return p.surfaces.popupEdges ? ChromeEdge { popupEdgeColor(p) } : ChromeEdge {};
}

ChromeEdge VelkaniChrome::menuSide(const ThemePalette& p)
{
    return p.surfaces.menuEdges ? ChromeEdge { menuEdgeColor(p) } : ChromeEdge {};
}

ChromeEdge VelkaniChrome::side(const ThemePalette& p)
{
    return ChromeEdge { edgeColor(p) };
}
ChromeEdge VelkaniChrome::inputBorder(const ThemePalette& p)
{
    return ChromeEdge { inputEdgeColor(p) };
}
ChromeShape VelkaniChrome::sheetShape(const ThemePalette& p)
{
    return { 22, popupSide(p) };
}
ChromeShape VelkaniChrome::panelShape(const ThemePalette& p)
{
    return { 16, popupSide(p) };
}
ChromeShape VelkaniChrome::menuShape(const ThemePalette& p)
{
    return { 16, menuSide(p) };
}
ChromeBox VelkaniChrome::tipBox(const ThemePalette& p)
{
    return { fill(p), popupSide(p), 10 };
}
ChromeBox VelkaniChrome::panelBox(const ThemePalette& p)
{
    return { fill(p), popupSide(p), 16 };
}

ChromeBox VelkaniChrome::searchBox(const ThemePalette& p)
{
    const ChromeEdge border = part(p, P::searchEdge) ? ChromeEdge { searchEdge(p) } : inputBorder(p);
    return { searchFill(p), border, 20 };
}

std::optional<VelkaniTokens> VelkaniChrome::popupScope(const VelkaniTokens& tokens)
{
    const ThemePalette& p = tokens.palette;
    const bool fillColoured = part(p, P::popupFill).has_value();
    if (!fillColoured && !part(p, P::popupTitle) && !part(p, P::popupText))
        return std::nullopt;
    const Argb title = popupTitle(p);
    const Argb text = popupText(p);
    const Argb f = fill(p);
    const Argb a = colour::inkOn(f);
    VelkaniTokens::Change change;
    change.ink = title;
    change.ink2 = text;
    // Moves the text colour 28 % of the way to the fill, so it fades towards whatever the popup's
    // background is.
    change.muted = colour::lerp(text, f, 0.28);
    // With only title or text coloured the popup still sits on the page colour, so page and
    // surfaces stay. Otherwise they are the fill and two tints of it, 6 % and 11 % towards its
    // ink.
    if (fillColoured) {
        change.page = f;
        change.surface = colour::lerp(f, a, 0.06);
        change.surface2 = colour::lerp(f, a, 0.11);
    }
    return tokens.copyWith(change);
}

} // namespace velkani
