#pragma once

// The theme editor's contrast warnings: a chosen colour is measured against
// what it is read on with the WCAG 2 ratio (BubbleColors::contrast), and
// below its minimum the row says so with the ratio to one decimal. Only
// chosen colours are measured: the automatic ones are made readable by the
// theme itself.

#include "app/theme/colour.h"

#include <QString>

namespace velkani {

// The minimum ratios: text 4.5, borders, accents, times and names 3.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kAccentContrast = 3.0;
// What a row says while its colour is left to the theme, which keeps it readable.
inline constexpr char16_t kAutomaticColour[] = u"Automatic \u00b7 always readable";

// "Hard to read here (2.3:1)" when `colour` on `readOn` falls below
// `minimum`; empty otherwise.
QString hardToReadHere(Argb colour, Argb readOn, double minimum);
// The same for a bubble part on the bubble's fill: "Hard to read on this
// bubble (1.0:1)".
QString hardToReadOnBubble(Argb colour, Argb fill, double minimum);
// The ratio as the warnings show it: exactly one decimal.
QString contrastFigure(double ratio);

} // namespace velkani
