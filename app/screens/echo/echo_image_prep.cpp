/*
 * Turns the bytes of a picked picture into a bounded JPEG in a fixed order: decode within limits,
 * compute the target size, redraw the bare pixels, then encode at one quality after another until
 * the result fits. Each stage works on the result of the one before, and a failed decode ends the
 * run with none.
 */
#include "app/screens/echo/echo_image_prep.h"

#include "app/screens/echo/echo_picture_limits.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velkani {

namespace {

namespace limits = echo_picture_limits;

// The decoded picture, upright, or none when its header is missing or
// announces more than the pixel bound.
std::optional<QImage> decodeBounded(const QByteArray& bytes)
{
    // QBuffer needs a non-const array; the copy shares its data with the original, so it costs
    // little.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAllocationLimit(limits::kReaderAllocationMiB);
    // The size is asked for before read(), so an oversized picture is refused before its pixels
    // are decoded.
    const QSize announced = reader.size();
    // The product is taken in 64 bits: 50000 by 50000 is 2500000000, which a 32-bit int cannot
    // hold.
    if (!announced.isValid() || announced.isEmpty()
        || qint64(announced.width()) * announced.height() > limits::kMaxPixels)
        return std::nullopt;
    // This has to precede read(), which applies the turn; the size taken from the result is then
    // the upright one.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Scales both sides by one factor and never enlarges. If the bound were 2000, 4000 by 3000 would
// give the factor 0.5 and 2000 by 1500, while 10000 by 1 would give 2000 by 0.2, whose short side
// rounds to 0 and is raised to 1.
QSize boundedSize(QSize size)
{
    const int longest = std::max(size.width(), size.height());
    if (longest <= limits::kMaxSide)
        return size;
    const double factor = double(limits::kMaxSide) / longest;
    // std::lround rounds halves away from zero.
    return QSize(
        std::max(1, int(std::lround(size.width() * factor))), std::max(1, int(std::lround(size.height() * factor))));
}

// A new picture of `size` holding only the pixels: no text keys or other
// metadata of the source come along, and transparency lies on white.
QImage pixelsOnly(const QImage& source, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The aspect ratio can be ignored in scaling because boundedSize() has already kept it, up to
    // rounding.
    if (size == source.size())
        painter.drawImage(0, 0, source);
    else
        painter.drawImage(0, 0, source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return out;
}

std::optional<QByteArray> encodeJpeg(const QImage& image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return jpeg;
}

} // namespace

std::optional<QByteArray> echoImageToJpeg(const QByteArray& bytes)
{
    const std::optional<QImage> decoded = decodeBounded(bytes);
    if (!decoded)
        return std::nullopt;
    return jpegWithin(pixelsOnly(*decoded, boundedSize(decoded->size())), limits::kMaxJpegBytes);
}

std::optional<QByteArray> jpegWithin(const QImage& image, qsizetype cap)
{
    // A step that fails to encode is passed over just like one that is too large.
    for (const int quality : limits::kJpegQualities) {
        std::optional<QByteArray> jpeg = encodeJpeg(image, quality);
        if (jpeg && jpeg->size() <= cap)
            return jpeg;
    }
    return std::nullopt;
}

} // namespace velkani
