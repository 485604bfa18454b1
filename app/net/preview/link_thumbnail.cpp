/*
 * Shrinks an image to a small square PNG. The declared dimensions are checked first, then the
 * picture is decoded once and rendered at each allowed side in turn until a PNG fits the byte
 * limit.
 */
#include "app/net/preview/link_thumbnail.h"

#include "app/models/link_preview.h"
#include "app/net/preview/preview_limits.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>

namespace velkani {
namespace {

// Must run from large to small, because the first side that fits is returned.
constexpr std::array<int, 2> kSides { 144, 96 };

std::optional<QByteArray> squarePng(const QImage& image, int side)
{
    // Crop first: scaling a very long strip to cover the square would
    // allocate a huge intermediate image.
    const int crop = std::min(image.width(), image.height());
    // The crop is centred: a 400 × 300 image gives a crop of 300 starting at (50, 0). The piece is
    // already square, so ignoring the aspect ratio distorts nothing.
    QImage square = image.copy((image.width() - crop) / 2, (image.height() - crop) / 2, crop, crop)
                        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    square = square.convertToFormat(square.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QByteArray png;
    QBuffer out(&png);
    if (!out.open(QIODevice::WriteOnly) || !square.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace

std::optional<QByteArray> linkThumbnail(const QByteArray& imageBytes)
{
    QBuffer buffer;
    buffer.setData(imageBytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // The header's size decides before any pixel is decoded.
    const QSize declared = reader.size();
    // Widened to 64 bits before multiplying, since 65536 × 65536 would overflow an int and could
    // slip under the limit.
    if (!declared.isValid() || declared.isEmpty()
        || qint64(declared.width()) * declared.height() > preview_limits::kMaxImagePixels)
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    for (const int side : kSides) {
        const auto png = squarePng(image, side);
        if (png && png->size() <= LinkPreview::kImageMaxBytes)
            return png;
    }
    return std::nullopt;
}

} // namespace velkani
