#pragma once

// Whether image bytes announce a size within a bound, read from the image's
// header alone so that a huge image is refused before any pixel is decoded.

#include <QByteArray>

namespace velkani {

bool imageWithin(const QByteArray& bytes, int maxSide);

} // namespace velkani
