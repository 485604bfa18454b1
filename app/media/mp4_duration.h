#pragma once

// The length of an MP4 (ISO base media) file read from its header boxes,
// without playing it: the movie header's duration, or when that is missing
// or unset, the first track's media header.

#include <QByteArrayView>

#include <chrono>
#include <optional>

namespace velkani {

// The length in whole microseconds (rounded down); none when the bytes hold
// no readable "moov" box with a positive duration and timescale, also when
// a box on the way is cut short.
std::optional<std::chrono::microseconds> mp4Duration(QByteArrayView bytes);

} // namespace velkani
