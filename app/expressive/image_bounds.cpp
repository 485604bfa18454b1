/*
 * Checks or decodes encoded pictures through a QImageReader, asking it for the size before any
 * read. Each function opens its own QByteArray copy because QBuffer needs a non-const array that
 * outlives it.
 */
#include "app/expressive/image_bounds.h"

#include "app/expressive/mm_limits.h"

#include <QBuffer>
#include <QImageReader>

namespace velkani {

bool imageWithin(const QByteArray& bytes, int maxSide)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return size.isValid() && size.width() > 0 && size.height() > 0 && size.width() <= maxSide
        && size.height() <= maxSide;
}

std::optional<QImage> decodeExactly(const QByteArray& bytes, QSize size)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAllocationLimit(mm_limits::kReaderAllocationMiB);
    if (reader.size() != size)
        return std::nullopt;
    QImage image = reader.read();
    // The pixels are measured again, since the decoded image need not match the size its header
    // gave.
    if (image.isNull() || image.size() != size)
        return std::nullopt;
    return image;
}

} // namespace velkani
