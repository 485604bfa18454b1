#pragma once

// The image operations the face textures are made with, over QImage in
// 8-bit channels: every result is a new image and every rounding is to the
// nearest integer (halves up), so an independent check can recompute them.

#include <QImage>

namespace velkani::imageops {

// The image in 3 channels (RGB888) or 4 (ARGB32, not premultiplied).
QImage toRgb(const QImage& image);
QImage toRgba(const QImage& image);

// Bicubic (Catmull-Rom) resampling to width by height, edges clamped; 3 channels.
QImage resizeCubic(const QImage& image, int width, int height);
// A separable Gaussian with taps -radius..radius and sigma radius / 2, edges
// clamped, both passes in reals and rounded once; 3 channels.
QImage gaussianBlur(const QImage& image, int radius);
// Every channel the luminance 0.299 r + 0.587 g + 0.114 b; 3 channels.
QImage grayscale(const QImage& image);
// Contrast about the middle grey ((c / 255 - 0.5) * contrast + 0.5), then
// saturation about the luminance (l + (c - l) * saturation), clamped; 3 channels.
QImage adjustColour(const QImage& image, double contrast, double saturation);
// At most `colours` colours chosen by a self-organising (neural-net) colour
// quantiser, each pixel mapped to its nearest colour, without dithering; 3 channels.
QImage quantise(const QImage& image, int colours);

} // namespace velkani::imageops
