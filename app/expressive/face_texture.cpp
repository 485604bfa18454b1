/*
 * Makes the 320-pixel still card from a picture and turns a card back into an image ready for
 * painting. textureOf runs on a worker: it decodes the photo, optionally passes it through
 * toonify, lays the mask in as alpha and premultiplies last. toonify takes its colours from two
 * rounds of _bilateral but its outlines from the picture before that smoothing, so flattening the
 * colours does not wash out the lines.
 */
#include "app/expressive/face_texture.h"

#include "app/expressive/image_bounds.h"
#include "app/expressive/image_ops.h"
#include "app/expressive/mm_errors.h"
#include "app/util/worker.h"

#include <QBuffer>

#include <array>
#include <cmath>
#include <cstdlib>

namespace velkani {

namespace {

constexpr int kBuiltEdge = 320;
constexpr int kBuiltQuality = 84;
// Outlines and the colour dark areas lean to.
constexpr std::array<int, 3> kInk { 20, 27, 12 };
constexpr std::array<int, 3> kShade { 90, 127, 19 };
constexpr int kWindow = 3; // offsets -3..3
// Equals 2 * 2.4 * 2.4, so the distance weight is a Gaussian with sigma 2.4 pixels; the colour
// divisor below is 2 * 28 * 28, sigma 28.
constexpr double kSpatialDivisor = 11.52;
constexpr double kColourDivisor = 1568;
constexpr int kColourSteps = 768; // sums of three channel differences, 0..765

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

// The texture of a card: plain values in and out, for the worker pool.
QImage textureOf(const FaceCard& card, bool toon)
{
    const std::optional<QImage> photo = decodeExactly(card.photo(), QSize(card.edge(), card.edge()));
    if (!photo)
        throw MmFormatError(QStringLiteral("face card photo does not decode"));
    // The toon look comes before the mask because toonify works in 3 channels and would drop the
    // alpha. The pixels stay unpremultiplied until the return, so alpha can be replaced without
    // touching the colours.
    QImage texture = imageops::toRgba(toon ? toonify(*photo) : *photo);
    if (card.mask()) {
        const std::optional<QImage> mask = decodeExactly(*card.mask(), texture.size());
        if (!mask)
            throw MmFormatError(QStringLiteral("face card mask does not match its photo"));
        const QImage red = mask->convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < texture.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(texture.scanLine(y));
            const QRgb* alpha = reinterpret_cast<const QRgb*>(red.constScanLine(y));
            for (int x = 0; x < texture.width(); ++x)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qRed(alpha[x]));
        }
    }
    return texture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

FaceCard buildFaceCard(const QImage& image)
{
    // A picture that is not square is stretched to the square, not cropped.
    const QImage square = image.width() == kBuiltEdge && image.height() == kBuiltEdge
        ? imageops::toRgb(image)
        : imageops::resizeCubic(image, kBuiltEdge, kBuiltEdge);
    return FaceCard(kBuiltEdge, encoded(square, "JPEG", kBuiltQuality));
}

QCoro::Task<QImage> faceTexture(FaceCard card, bool toon)
{
    // Decoding outside pictures and the two bilateral passes stay off the UI thread.
    auto making = runOnWorker([card, toon] { return textureOf(card, toon); });
    QImage texture = co_await std::move(making);
    co_return texture;
}

QImage _bilateral(const QImage& image)
{
    const QImage src = imageops::toRgb(image);
    const int w = src.width();
    const int h = src.height();
    const int side = 2 * kWindow + 1;
    std::array<double, size_t(side * side)> spatial {};
    for (int dy = -kWindow; dy <= kWindow; ++dy)
        for (int dx = -kWindow; dx <= kWindow; ++dx)
            spatial[size_t((dy + kWindow) * side + dx + kWindow)]
                = std::exp(-double(dx * dx + dy * dy) / kSpatialDivisor);
    // Indexed by the summed channel difference, so the inner loop needs no exp call. A neighbour
    // one pixel away that differs by 28 weighs 0.917 * 0.607, about 0.56; one that differs by 140
    // weighs almost nothing, which keeps edges sharp.
    std::array<double, kColourSteps> colour {};
    for (int d = 0; d < kColourSteps; ++d)
        colour[size_t(d)] = std::exp(-double(d * d) / kColourDivisor);
    QImage out(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* target = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const uchar* p = src.constScanLine(y) + x * 3;
            double sum = 0;
            std::array<double, 3> acc {};
            for (int dy = -kWindow; dy <= kWindow; ++dy) {
                const int qy = y + dy;
                if (qy < 0 || qy >= h)
                    continue;
                for (int dx = -kWindow; dx <= kWindow; ++dx) {
                    const int qx = x + dx;
                    if (qx < 0 || qx >= w)
                        continue;
                    const uchar* q = src.constScanLine(qy) + qx * 3;
                    const int d = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
                    const double weight = spatial[size_t((dy + kWindow) * side + dx + kWindow)] * colour[size_t(d)];
                    sum += weight;
                    for (size_t c = 0; c < 3; ++c)
                        acc[c] += weight * q[c];
                }
            }
            // The pixel itself has weight 1, so sum is at least 1 even in a corner, where
            // neighbours outside the image are left out. Dividing by it makes up for them and
            // keeps the average within 0..255.
            for (size_t c = 0; c < 3; ++c)
                target[x * 3 + int(c)] = uchar(roundHalfUp(acc[c] / sum));
        }
    }
    return out;
}

QImage toonify(const QImage& image)
{
    const QImage base = imageops::toRgb(image);
    const QImage smooth = _bilateral(_bilateral(base));
    const QImage gray = imageops::grayscale(imageops::gaussianBlur(base, 1));
    const QImage halo = imageops::gaussianBlur(gray, 4);
    const int w = base.width();
    const int h = base.height();
    std::vector<bool> edge(size_t(w) * size_t(h));
    // A pixel is an outline where it is more than 9 darker than its wider surroundings: gray 100
    // counts beside halo 110, but not beside 109.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            edge[size_t(y) * size_t(w) + size_t(x)] = gray.constScanLine(y)[x * 3] < halo.constScanLine(y)[x * 3] - 9;
    const auto edgeAt = [&](int x, int y) { return x >= 0 && y >= 0 && edge[size_t(y) * size_t(w) + size_t(x)]; };
    QImage out = imageops::toRgb(imageops::quantise(imageops::adjustColour(smooth, 1.06, 1.3), 12));
    for (int y = 0; y < h; ++y) {
        uchar* p = out.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // Looking left and up widens each line by a pixel to the right and downwards, which is
            // why edgeAt guards only against negative places.
            if (edgeAt(x, y) || edgeAt(x - 1, y) || edgeAt(x, y - 1)) {
                for (size_t c = 0; c < 3; ++c)
                    p[c] = uchar(kInk[c]);
                continue;
            }
            const double l = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255;
            if (l >= 0.45)
                continue;
            // The mix grows from 0 at luminance 0.45 to 0.35 at black, so it sets in without a
            // jump. The green of a black pixel becomes 127 * 0.35 = 44.45, stored as 44.
            const double t = (0.45 - l) / 0.45 * 0.35;
            for (size_t c = 0; c < 3; ++c)
                p[c] = uchar(roundHalfUp(p[c] * (1 - t) + kShade[c] * t));
        }
    }
    return out;
}

} // namespace velkani
