#pragma once

// The preparation of a picked picture before it goes to an Echo: decoded
// within bounds, turned upright, scaled down to the longest side's bound,
// stripped of every metadata and encoded as a JPEG under the byte cap.
// Pure and synchronous: it touches no state, so callers run it on the
// worker pool.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace velkani {

// The JPEG, or none when the bytes do not decode, announce more pixels than
// the bound, or do not fit the byte cap even at the lowest quality.
std::optional<QByteArray> echoImageToJpeg(const QByteArray& bytes);

// The JPEG of `image` at the first of the quality steps that gives at most
// `cap` bytes, or none when even the last step gives more.
std::optional<QByteArray> jpegWithin(const QImage& image, qsizetype cap);

} // namespace velkani
