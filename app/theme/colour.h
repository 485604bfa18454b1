#pragma once

// 32-bit ARGB colours and the arithmetic the theme rules use on them:
// opacity, blending, compositing and the WCAG 2 contrast ratio.

#include <QtGlobal>

namespace velkani {

using Argb = quint32;

namespace colour {

inline constexpr Argb kTransparent = 0x00000000;
inline constexpr Argb kWhite = 0xFFFFFFFF;
// Black at 87 %: the dark ink for light backgrounds.
inline constexpr Argb kInkBlack = 0xDD000000;

constexpr int alpha(Argb c)
{
    return int((c >> 24) & 0xFF);
}
constexpr int red(Argb c)
{
    return int((c >> 16) & 0xFF);
}
constexpr int green(Argb c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int blue(Argb c)
{
    return int(c & 0xFF);
}
constexpr Argb argb(int a, int r, int g, int b)
{
    return (Argb(a & 0xFF) << 24) | (Argb(r & 0xFF) << 16) | (Argb(g & 0xFF) << 8) | Argb(b & 0xFF);
}

// The colour with its alpha replaced by `opacity` (0..1).
Argb withOpacity(Argb c, double opacity);
// Component-wise a + (b − a)·t, alpha included.
Argb lerp(Argb a, Argb b, double t);
// `top` painted over `bottom` by its own alpha.
Argb alphaBlend(Argb top, Argb bottom);

// WCAG 2 relative luminance of the colour's red, green and blue.
double luminance(Argb c);
// (lighter + 0.05) / (darker + 0.05) of the two luminances.
double contrast(Argb a, Argb b);
// Black at 87 % or white, whichever contrasts more with `background`
// (ties go to black).
Argb inkOn(Argb background);

} // namespace colour
} // namespace velkani
