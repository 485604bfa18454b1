#pragma once

// The design tokens for content drawn on a data card's own colour: ink
// black or white, whichever reads better on it, with the softer inks,
// second surface and border made from that ink, and the green accent kept
// only where it stays readable on the colour.

#include "app/theme/velkani_tokens.h"

namespace velkani {

class CardTint {
public:
    // The green accent is kept at this contrast ratio against the colour or more.
    static constexpr double kGreenContrast = 3.0;

    // `tokens` with surface, second surface, ink, ink2, muted, border and
    // green replaced for content on `colour`.
    static VelkaniTokens tokensOn(const VelkaniTokens& tokens, Argb colour);
};

} // namespace velkani
