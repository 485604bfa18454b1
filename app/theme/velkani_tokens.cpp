/*
 * Turns a palette into the flat token set, and makes altered or blended copies of such a set. Some
 * tokens are stored fields, while others are computed from the embedded palette on request, so
 * replacing or blending fields does not touch the computed ones.
 */
#include "app/theme/velkani_tokens.h"

#include "app/theme/velkani_chrome.h"

namespace velkani {

VelkaniTokens VelkaniTokens::fromPalette(const ThemePalette& p)
{
    VelkaniTokens t;
    t.palette = p;
    t.page = p.page;
    t.surface = p.surface;
    t.surface2 = p.surface2;
    t.ink = p.ink;
    t.ink2 = p.ink2;
    t.muted = p.muted;
    t.border = p.border;
    t.green = t.magenta = t.cyan = t.violet = p.accent;
    t.danger = p.danger;
    // Black at 0x85 (about 52 %) in the dark, a tint at only 0x29 (about 16 %) in the light.
    t.shadow = p.isLight() ? 0x29334A1A : 0x85000000;
    t.glow = p.isLight() ? 0.48 : 0.0;
    t.outA = t.outB = p.outBubble;
    t.outInk = colour::kWhite;
    t.inBubble = p.inBubble;
    t.inInk = p.inInk;
    return t;
}

VelkaniTokens VelkaniTokens::copyWith(const Change& c) const
{
    VelkaniTokens t = *this;
    // Optionals are needed because 0 is a valid colour, fully transparent, and could not also mean
    // unchanged.
    t.page = c.page.value_or(page);
    t.surface = c.surface.value_or(surface);
    t.surface2 = c.surface2.value_or(surface2);
    t.ink = c.ink.value_or(ink);
    t.ink2 = c.ink2.value_or(ink2);
    t.muted = c.muted.value_or(muted);
    t.border = c.border.value_or(border);
    t.green = c.green.value_or(green);
    t.magenta = c.magenta.value_or(magenta);
    t.cyan = c.cyan.value_or(cyan);
    t.violet = c.violet.value_or(violet);
    t.outA = c.outA.value_or(outA);
    t.outB = c.outB.value_or(outB);
    t.outInk = c.outInk.value_or(outInk);
    t.inBubble = c.inBubble.value_or(inBubble);
    t.inInk = c.inInk.value_or(inInk);
    return t;
}

VelkaniTokens VelkaniTokens::lerp(const VelkaniTokens* other, double t) const
{
    if (!other)
        return *this;
    VelkaniTokens r = *this;
    // Tokens computed from the palette, such as divider() and edge(), therefore jump at the
    // midpoint while the stored colours glide.
    r.palette = t < 0.5 ? palette : other->palette;
    // A new colour field must be listed here too; otherwise it keeps this set's value even at t =
    // 1.
    Argb VelkaniTokens::*colours[] = { &VelkaniTokens::page, &VelkaniTokens::surface, &VelkaniTokens::surface2,
        &VelkaniTokens::ink, &VelkaniTokens::ink2, &VelkaniTokens::muted, &VelkaniTokens::border, &VelkaniTokens::green,
        &VelkaniTokens::magenta, &VelkaniTokens::cyan, &VelkaniTokens::violet, &VelkaniTokens::danger,
        &VelkaniTokens::shadow, &VelkaniTokens::outA, &VelkaniTokens::outB, &VelkaniTokens::outInk,
        &VelkaniTokens::inBubble, &VelkaniTokens::inInk };
    for (auto field : colours)
        r.*field = colour::lerp(this->*field, other->*field, t);
    r.glow = glow + (other->glow - glow) * t;
    return r;
}

Argb VelkaniTokens::edge() const
{
    return VelkaniChrome::edgeColor(palette);
}

Argb VelkaniTokens::menuMuted() const
{
    const SurfaceSkin& s = palette.surfaces;
    // The same test as in VelkaniChrome::menuInk2(), so both secondary menu inks leave the
    // palette's colours together.
    if (!s[SurfacePart::menuText] && !s[SurfacePart::menuFill])
        return muted;
    return colour::withOpacity(VelkaniChrome::menuInk(palette), 0.6);
}

} // namespace velkani
