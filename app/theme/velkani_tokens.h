#pragma once

// The design tokens every screen reads: colours of the palette in effect,
// the four accent tokens, bubble colours, shadow and glow.

#include "app/theme/theme_palette.h"

#include <optional>

namespace velkani {

struct VelkaniTokens {
    ThemePalette palette;
    Argb page = 0, surface = 0, surface2 = 0, ink = 0, ink2 = 0, muted = 0, border = 0;
    Argb green = 0, magenta = 0, cyan = 0, violet = 0;
    Argb danger = 0, shadow = 0;
    double glow = 0;
    Argb outA = 0, outB = 0, outInk = colour::kWhite, inBubble = 0, inInk = 0;

    // Optional replacements for copyWith; palette, danger, shadow and glow
    // are never replaced.
    struct Change {
        std::optional<Argb> page, surface, surface2, ink, ink2, muted, border;
        std::optional<Argb> green, magenta, cyan, violet;
        std::optional<Argb> outA, outB, outInk, inBubble, inInk;
    };

    // The tokens of a palette that already carries the user's surface skin.
    static VelkaniTokens fromPalette(const ThemePalette& palette);

    VelkaniTokens copyWith(const Change& change) const;
    // The theme switch animation: palette flips at t = 0.5, colours and glow
    // interpolate. No other set gives this set unchanged.
    VelkaniTokens lerp(const VelkaniTokens* other, double t) const;

    Argb divider() const { return palette.border; }
    Argb inkSoft() const { return colour::withOpacity(ink, 0.84); }
    Argb edge() const;
    Argb menuMuted() const;

    bool operator==(const VelkaniTokens&) const = default;
};

} // namespace velkani
