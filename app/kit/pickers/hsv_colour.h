#pragma once

// Colours in the hexcone HSV model: hue in degrees (0 to below 360),
// saturation, value and alpha in 0..1. Back to ARGB every channel is
// rounded to the nearest whole value.

#include "app/theme/colour.h"

namespace velkani {

struct HsvColour {
    double hue = 0;
    double saturation = 0;
    double value = 0;
    double alpha = 1;

    bool operator==(const HsvColour&) const = default;
};

HsvColour hsvFromArgb(Argb colour);
Argb argbFromHsv(const HsvColour& colour);

// The colour at `t` (0..1) between `a` and `b`, interpolated in alpha, hue,
// saturation and value; hue is taken modulo 360, the others clamped. A grey
// end has no hue of its own and takes the other end's; a black end also
// takes its saturation.
HsvColour lerpHsv(const HsvColour& from, const HsvColour& to, double t);

} // namespace velkani
