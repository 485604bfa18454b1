#pragma once

// A self-organising colour quantiser (Dekker's neural-net method): a
// one-dimensional network of neurons, started along the grey axis, learns the
// image's colours from a sample of its pixels; the trained neurons are the
// palette.

#include <QImage>
#include <QRgb>

#include <vector>

namespace velkani {

// The palette of at most `colours` entries learned from an RGB888 image.
std::vector<QRgb> neuralPalette(const QImage& rgb, int colours);
// The palette entry nearest to the colour (squared distance; the first on a tie).
QRgb nearestColour(const std::vector<QRgb>& palette, int red, int green, int blue);

} // namespace velkani
