#include "app/expressive/image_ops.h"

#include "app/expressive/colour_quantiser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace velkani::imageops {

namespace {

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
    t = std::abs(t);
    if (t < 1)
        return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2)
        return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

// One axis of a resampling: for each output place, its four source taps and weights.
struct Taps {
    std::array<int, 4> at {};
    std::array<double, 4> weight {};
};

std::vector<Taps> cubicTaps(int from, int to)
{
    std::vector<Taps> taps(static_cast<size_t>(to));
    const double scale = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const int base = int(std::floor(centre));
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
            const int src = base - 1 + k;
            taps[size_t(i)].at[size_t(k)] = clampIndex(src, from);
            taps[size_t(i)].weight[size_t(k)] = cubicWeight(centre - src);
            sum += taps[size_t(i)].weight[size_t(k)];
        }
        for (double& w : taps[size_t(i)].weight)
            w /= sum;
    }
    return taps;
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
    const int w = rgb.width();
    const int h = rgb.height();
    const std::vector<double> src = realsOf(rgb);
    const std::vector<Taps> across = cubicTaps(w, width);
    const std::vector<Taps> down = cubicTaps(h, height);
    std::vector<double> rows(size_t(width) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (size_t k = 0; k < 4; ++k)
                    v += across[size_t(x)].weight[k]
                        * src[(size_t(y) * size_t(w) + size_t(across[size_t(x)].at[k])) * 3 + size_t(c)];
                rows[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = v;
            }
    std::vector<double> out(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (size_t k = 0; k < 4; ++k)
                    v += down[size_t(y)].weight[k]
                        * rows[(size_t(down[size_t(y)].at[k]) * size_t(width) + size_t(x)) * 3 + size_t(c)];
                out[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = v;
            }
    return imageOf(out, width, height);
}

QImage gaussianBlur(const QImage& image, int radius)
{
    const QImage rgb = toRgb(image);
    if (radius < 1)
        return rgb.copy();
    const double sigma = radius / 2.0;
    std::vector<double> kernel;
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(std::exp(-double(i * i) / (2 * sigma * sigma)));
        sum += kernel.back();
    }
    for (double& k : kernel)
        k /= sum;
    const int w = rgb.width();
    const int h = rgb.height();
    const std::vector<double> src = realsOf(rgb);
    std::vector<double> rows(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int i = -radius; i <= radius; ++i)
                    v += kernel[size_t(i + radius)]
                        * src[(size_t(y) * size_t(w) + size_t(clampIndex(x + i, w))) * 3 + size_t(c)];
                rows[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = v;
            }
    std::vector<double> out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int i = -radius; i <= radius; ++i)
                    v += kernel[size_t(i + radius)]
                        * rows[(size_t(clampIndex(y + i, h)) * size_t(w) + size_t(x)) * 3 + size_t(c)];
                out[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = v;
            }
    return imageOf(out, w, h);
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
