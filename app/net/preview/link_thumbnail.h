#pragma once

// The square PNG thumbnail of a link preview.

#include <QByteArray>

#include <optional>

namespace velkani {

// The image's first frame cropped to its centred square and scaled to
// 144 × 144, or to 96 × 96 when the larger PNG exceeds 65,536 bytes. None
// when neither fits, when the image cannot be decoded, or when it declares
// no size or more pixels than a thumbnail is worth decoding.
std::optional<QByteArray> linkThumbnail(const QByteArray& imageBytes);

} // namespace velkani
