/*
 * Resamples, blurs and recolours images for the face textures. The two filters share one path: a
 * tap table is built per axis, realsOf widens the pixels to doubles, filterPass runs across the
 * rows and then down the columns, and imageOf rounds once at the end. The colour operations write
 * into their own copy, pixel by pixel, and leave the argument unchanged.
 */
#include "app/expressive/image_ops.h"

#include "app/expressive/colour_quantiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace velkani::imageops {

namespace {

// The clamp is needed as well as the rounding: negative cubic weights and raised saturation can
// push a value outside 0..255.
int roundChannel(double value)
{
    return std::clamp(int(std::floor(value + 0.5)), 0, 255);
}

int clampIndex(int i, int size)
{
    return std::clamp(i, 0, size - 1);
}

// Catmull-Rom weight of a sample at distance t.
double cubicWeight(double t)
{
    // The weight is 1 at 0 and 0 at 1 and 2, so a sample that falls exactly on a source pixel
    // returns that pixel. At 0.5 it is 0.5625 and at 1.5 it is -0.0625.
    t = std::abs(t);
    if (t < 1)
        return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2)
        return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

// One axis of a separable filter: for each output place, its source
// places and their weights, summed in that order.
using AxisTaps = std::vector<std::vector<std::pair<int, double>>>;

AxisTaps cubicTaps(int from, int to)
{
    AxisTaps taps(static_cast<size_t>(to));
    const double scale = double(from) / to;
    for (int i = 0; i < to; ++i) {
        // Pixel centres are aligned, not corners. From 4 to 2 the scale is 2, so place 0 has
        // centre 0.5 and base 0, and takes sources -1, 0, 1 and 2, the first clamped to 0.
        const double centre = (i + 0.5) * scale - 0.5;
        const int base = int(std::floor(centre));
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
            const int src = base - 1 + k;
            taps[size_t(i)].emplace_back(clampIndex(src, from), cubicWeight(centre - src));
            sum += taps[size_t(i)].back().second;
        }
        // Scaling the weights to a sum of 1 keeps a flat colour flat.
        for (auto& tap : taps[size_t(i)])
            tap.second /= sum;
    }
    return taps;
}

// Needs a radius of at least 1, since sigma 0 would divide by zero; gaussianBlur returns earlier
// for less. Radius 1 gives sigma 0.5 and weights of about 0.107, 0.787 and 0.107.
AxisTaps gaussianTaps(int size, int radius)
{
    const double sigma = radius / 2.0;
    std::vector<double> kernel;
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(std::exp(-double(i * i) / (2 * sigma * sigma)));
        sum += kernel.back();
    }
    AxisTaps taps(static_cast<size_t>(size));
    for (int x = 0; x < size; ++x)
        for (int i = -radius; i <= radius; ++i)
            taps[size_t(x)].emplace_back(clampIndex(x + i, size), kernel[size_t(i + radius)] / sum);
    return taps;
}

// One pass over reals of width by height, three per pixel: across the rows
// (the output as wide as `taps`) or down the columns (as high).
std::vector<double> filterPass(const std::vector<double>& src, int w, int h, const AxisTaps& taps, bool across)
{
    const int outW = across ? int(taps.size()) : w;
    const int outH = across ? h : int(taps.size());
    std::vector<double> out(size_t(outW) * size_t(outH) * 3);
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x)
            for (size_t c = 0; c < 3; ++c) {
                double v = 0;
                // Only the place along the filtered axis comes from the tap; the other coordinate
                // stays that of the output pixel.
                for (const auto& [at, weight] : taps[size_t(across ? x : y)]) {
                    const size_t from
                        = across ? size_t(y) * size_t(w) + size_t(at) : size_t(at) * size_t(w) + size_t(x);
                    v += weight * src[from * 3 + c];
                }
                out[(size_t(y) * size_t(outW) + size_t(x)) * 3 + c] = v;
            }
    return out;
}

// The image as rows of reals, three per pixel.
std::vector<double> realsOf(const QImage& rgb)
{
    std::vector<double> out(size_t(rgb.width()) * size_t(rgb.height()) * 3);
    size_t k = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width() * 3; ++x)
            out[k++] = line[x];
    }
    return out;
}

QImage imageOf(const std::vector<double>& reals, int width, int height)
{
    QImage out(width, height, QImage::Format_RGB888);
    size_t k = 0;
    for (int y = 0; y < height; ++y) {
        // The row pointer is fetched anew because QImage pads rows to 4 bytes: 5 pixels fill 15
        // bytes of a 16-byte row, while reals has no gaps.
        uchar* line = out.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            line[x] = uchar(roundChannel(reals[k++]));
    }
    return out;
}

double luminance(double r, double g, double b)
{
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

} // namespace

// An image already in this format comes back sharing its pixels, so the operations that edit in
// place call copy() on the result.
QImage toRgb(const QImage& image)
{
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

QImage toRgba(const QImage& image)
{
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

QImage resizeCubic(const QImage& image, int width, int height)
{
    const QImage rgb = toRgb(image);
    const std::vector<double> rows
        = filterPass(realsOf(rgb), rgb.width(), rgb.height(), cubicTaps(rgb.width(), width), true);
    return imageOf(filterPass(rows, width, rgb.height(), cubicTaps(rgb.height(), height), false), width, height);
}

QImage gaussianBlur(const QImage& image, int radius)
{
    const QImage rgb = toRgb(image);
    if (radius < 1)
        return rgb.copy();
    const int w = rgb.width();
    const int h = rgb.height();
    const std::vector<double> rows = filterPass(realsOf(rgb), w, h, gaussianTaps(w, radius), true);
    return imageOf(filterPass(rows, w, h, gaussianTaps(h, radius), false), w, h);
}

QImage grayscale(const QImage& image)
{
    QImage out = toRgb(image).copy();
    for (int y = 0; y < out.height(); ++y) {
        uchar* p = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x, p += 3) {
            const uchar l = uchar(roundChannel(luminance(p[0], p[1], p[2])));
            p[0] = p[1] = p[2] = l;
        }
    }
    return out;
}

QImage adjustColour(const QImage& image, double contrast, double saturation)
{
    QImage out = toRgb(image).copy();
    for (int y = 0; y < out.height(); ++y) {
        uchar* p = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x, p += 3) {
            std::array<double, 3> c {};
            // Clamped before the luminance is taken, so saturation starts from values within
            // range. At contrast 1.06 a channel of 200 becomes 127.5 + 72.5 * 1.06 = 204.35.
            for (size_t i = 0; i < 3; ++i)
                c[i] = std::clamp(((p[i] / 255.0 - 0.5) * contrast + 0.5) * 255.0, 0.0, 255.0);
            const double l = luminance(c[0], c[1], c[2]);
            for (size_t i = 0; i < 3; ++i)
                p[i] = uchar(roundChannel(l + (c[i] - l) * saturation));
        }
    }
    return out;
}

QImage quantise(const QImage& image, int colours)
{
    QImage out = toRgb(image).copy();
    // The palette is drawn from the whole picture before the loop below starts to overwrite it.
    const std::vector<QRgb> palette = neuralPalette(out, colours);
    for (int y = 0; y < out.height(); ++y) {
        uchar* p = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x, p += 3) {
            const QRgb nearest = nearestColour(palette, p[0], p[1], p[2]);
            p[0] = uchar(qRed(nearest));
            p[1] = uchar(qGreen(nearest));
            p[2] = uchar(qBlue(nearest));
        }
    }
    return out;
}

} // namespace velkani::imageops
