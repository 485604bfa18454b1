#pragma once

// Decoding of outside image bytes within bounds, read from the image's
// header first so that an image of the wrong or a huge size is refused
// before any pixel is decoded.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace velkani {

bool imageWithin(const QByteArray& bytes, int maxSide);
// The first image of the bytes when the header announces exactly `size`;
// none otherwise, or when it does not decode within the reader's limit.
std::optional<QImage> decodeExactly(const QByteArray& bytes, QSize size);

} // namespace velkani
