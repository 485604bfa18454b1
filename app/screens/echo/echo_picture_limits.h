#pragma once

// Bounds of the pictures an Echo post carries, as prepared on this device
// before they are uploaded.

#include <QtGlobal>

#include <array>

namespace velkani::echo_picture_limits {

// The longest side of a prepared picture; larger ones are scaled down.
inline constexpr int kMaxSide = 1600;
// Bytes of a prepared JPEG: what the Echo service takes for one picture.
inline constexpr qsizetype kMaxJpegBytes = 2'097'152;
// The JPEG qualities tried in turn until the picture fits kMaxJpegBytes.
inline constexpr std::array<int, 4> kJpegQualities { 80, 70, 60, 50 };
// Pixels a picked picture may announce in its header. Larger ones are refused
// before any pixel is decoded, so a small file claiming a huge size cannot
// make the app allocate for it; 40 megapixels holds every camera photo.
inline constexpr qint64 kMaxPixels = 40'000'000;
// The reader's own allocation bound, in MiB: kMaxPixels at four bytes a pixel
// stays under it.
inline constexpr int kReaderAllocationMiB = 192;

} // namespace velkani::echo_picture_limits
