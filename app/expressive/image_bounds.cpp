#include "app/expressive/image_bounds.h"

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

} // namespace velkani
