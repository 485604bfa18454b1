/*
 * Does arithmetic on packed ARGB values: channels are unpacked to ints, worked on and packed again
 * by argb, which keeps just the low 8 bits, so results have to lie in 0..255 beforehand. The
 * contrast side is layered: linear feeds luminance, which feeds contrast and inkOn.
 */
#include "app/theme/colour.h"

#include <algorithm>
#include <cmath>

namespace velkani::colour {
namespace {

int channelLerp(int a, int b, double t)
{
    // Rounded and then clamped, so a t outside 0..1 saturates instead of wrapping round in the
    // 8-bit mask of argb.
    return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255);
}

double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

Argb withOpacity(Argb c, double opacity)
{
    return (c & 0x00FFFFFF) | (Argb(std::clamp(int(std::lround(opacity * 255)), 0, 255)) << 24);
}

Argb lerp(Argb a, Argb b, double t)
{
    return argb(channelLerp(alpha(a), alpha(b), t), channelLerp(red(a), red(b), t), channelLerp(green(a), green(b), t),
        channelLerp(blue(a), blue(b), t));
}

Argb alphaBlend(Argb top, Argb bottom)
{
    const int a = alpha(top);
    if (a == 0)
        return bottom;
    // Integer division rounds down: 0x80FFFFFF over opaque black gives (128 * 255 + 127 * 0) / 255
    // = 128, hence 0xFF808080.
    const int inv = 255 - a;
    const int backA = alpha(bottom);
    if (backA == 255)
        return argb(255, (a * red(top) + inv * red(bottom)) / 255, (a * green(top) + inv * green(bottom)) / 255,
            (a * blue(top) + inv * blue(bottom)) / 255);
    // Both translucent: the general "over" operator.
    const int outA = a + backA * inv / 255;
    if (outA == 0)
        return kTransparent;
    auto mix = [&](int t, int b) { return (t * a + b * backA * inv / 255) / outA; };
    return argb(outA, mix(red(top), red(bottom)), mix(green(top), green(bottom)), mix(blue(top), blue(bottom)));
}

double luminance(Argb c)
{
    return 0.2126 * linear(red(c)) + 0.7152 * linear(green(c)) + 0.0722 * linear(blue(c));
}

double contrast(Argb a, Argb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Argb inkOn(Argb background)
{
    // Alpha plays no part here. The two ratios meet at a luminance of about 0.179; darker
    // backgrounds get white.
    const double l = luminance(background);
    const double black = (l + 0.05) / 0.05;
    const double white = 1.05 / (l + 0.05);
    return black >= white ? kInkBlack : kWhite;
}

} // namespace velkani::colour
