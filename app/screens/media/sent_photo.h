#pragma once

// The bytes a picked photo leaves as. A JPEG that already fits the limits
// leaves as picked (without its metadata blocks) whenever encoding it again
// would not make it smaller: a re-encoding at a high quality setting only
// grows a picture that was compressed before.

#include <QByteArray>

#include <optional>

namespace velkani {

// The picture in `bytes` as it is sent: the picked JPEG itself when it fits
// `maxSide` × `maxSide`, needs no turn from its orientation tag and its
// re-encoding at `quality` is no smaller; otherwise that re-encoding
// (scaledJpeg). None when the bytes hold no image.
std::optional<QByteArray> photoToSend(const QByteArray& bytes, int maxSide, int quality);

// The JPEG without its application blocks that may carry the camera, time
// and place (Exif, XMP and the like) and without comments; the blocks that
// decide how it looks (JFIF, the colour profile, Adobe's colour transform)
// stay. None when the bytes are no well-formed JPEG.
std::optional<QByteArray> jpegWithoutMetadata(const QByteArray& bytes);

} // namespace velkani
