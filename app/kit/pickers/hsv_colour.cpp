/*
 * Converts colours between packed ARGB and HSV and blends two of them in HSV. Each byte becomes a
 * fraction of 255 on the way in; on the way out `channel` clamps and rounds it. `lerpHsv` first
 * lends a grey or black end the shade of the other end, then blends each component by itself.
 */
#include "app/kit/pickers/hsv_colour.h"

#include <algorithm>
#include <cmath>

namespace velkani {
namespace {

// Clamped before rounding, so that a small overshoot cannot spill into the neighbouring byte when
// packed. 0.5 gives 127.5, rounded to 128.
int channel(double unit)
{
    return int(std::lround(std::clamp(unit, 0.0, 1.0) * 255));
}

// `end` with the hue, and for black the saturation, that it lacks taken
// from `other`, so that a bar from grey or black to a colour passes through
// that colour's shades and not through every hue on the way.
HsvColour withShadeOf(HsvColour end, const HsvColour& other)
{
    if (end.value == 0)
        end.saturation = other.saturation;
    if (end.value == 0 || end.saturation == 0)
        end.hue = other.hue;
    return end;
}

} // namespace

HsvColour hsvFromArgb(Argb colour)
{
    const double r = colour::red(colour) / 255.0;
    const double g = colour::green(colour) / 255.0;
    const double b = colour::blue(colour) / 255.0;
    const double max = std::max({ r, g, b });
    const double chroma = max - std::min({ r, g, b });
    HsvColour hsv;
    hsv.alpha = colour::alpha(colour) / 255.0;
    hsv.value = max;
    // Black has no saturation; without the test it would divide 0 by 0.
    hsv.saturation = max == 0 ? 0 : chroma / max;
    // Grey has no hue and would divide by zero below, so it gets 0. In the red case the 6 added
    // before the remainder keeps the hue from going negative: red 255, green 0, blue 128 gives
    // -0.502, then 5.498, so about 330 degrees.
    if (chroma == 0)
        hsv.hue = 0;
    else if (max == r)
        hsv.hue = 60 * std::fmod((g - b) / chroma + 6, 6.0);
    else if (max == g)
        hsv.hue = 60 * ((b - r) / chroma + 2);
    else
        hsv.hue = 60 * ((r - g) / chroma + 4);
    return hsv;
}

Argb argbFromHsv(const HsvColour& colour)
{
    // Hue 90 at full saturation and value gives chroma 1, sector 1.5 and secondary 0.5; case 1
    // then yields red 128, green 255, blue 0.
    const double chroma = colour.saturation * colour.value;
    const double sector = colour.hue / 60;
    const double secondary = chroma * (1 - std::abs(std::fmod(sector, 2.0) - 1));
    const double match = colour.value - chroma;
    double r = 0, g = 0, b = 0;
    switch (std::clamp(int(std::floor(sector)), 0, 5)) {
    case 0:
        r = chroma, g = secondary;
        break;
    case 1:
        r = secondary, g = chroma;
        break;
    case 2:
        g = chroma, b = secondary;
        break;
    case 3:
        g = secondary, b = chroma;
        break;
    case 4:
        r = secondary, b = chroma;
        break;
    default:
        r = chroma, b = secondary;
        break;
    }
    return Argb(channel(colour.alpha)) << 24 | Argb(channel(r + match)) << 16 | Argb(channel(g + match)) << 8
        | Argb(channel(b + match));
}

HsvColour lerpHsv(const HsvColour& from, const HsvColour& to, double t)
{
    const HsvColour a = withShadeOf(from, to), b = withShadeOf(to, from);
    auto lerp = [t](double from, double to) { return from + (to - from) * t; };
    // The hue runs straight between the numbers and not over the shorter arc: halfway from 350 to
    // 10 is 180. The remainder keeps its sign, so a negative one is lifted by 360 below.
    const double hue = std::fmod(lerp(a.hue, b.hue), 360.0);
    return { hue < 0 ? hue + 360 : hue, std::clamp(lerp(a.saturation, b.saturation), 0.0, 1.0),
        std::clamp(lerp(a.value, b.value), 0.0, 1.0), std::clamp(lerp(a.alpha, b.alpha), 0.0, 1.0) };
}

} // namespace velkani
