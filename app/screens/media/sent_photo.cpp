/*
 * Chooses between a re-encoded JPEG and the picked one with its metadata cut out. The cutting
 * walks the marker segments in front of the image data and copies or skips them whole, so no pixel
 * is decoded or changed.
 */
#include "app/screens/media/sent_photo.h"

#include "app/screens/media/photo_pick.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>

namespace velkani {

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kJfif = 0xE0;
constexpr unsigned char kColourProfile = 0xE2;
constexpr unsigned char kAdobe = 0xEE;
constexpr unsigned char kFirstApp = 0xE0;
constexpr unsigned char kLastApp = 0xEF;
constexpr unsigned char kComment = 0xFE;

// For example 0xE1 lies in the application range and is dropped, 0xE2 lies there too but is kept,
// and 0xDB lies outside it and is kept.
bool dropped(unsigned char marker)
{
    const bool application = marker >= kFirstApp && marker <= kLastApp;
    return (application && marker != kJfif && marker != kColourProfile && marker != kAdobe) || marker == kComment;
}

// A JPEG that fits the limits and is shown as stored, without a turn.
bool keepsAsPicked(const QByteArray& bytes, int maxSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.format() != "jpeg")
        return false;
    const QSize size = reader.size();
    return size.isValid() && size.width() <= maxSide && size.height() <= maxSide
        && reader.transformation() == QImageIOHandler::TransformationNone;
}

} // namespace

std::optional<QByteArray> jpegWithoutMetadata(const QByteArray& bytes)
{
    // Plain char may be signed, and 0xFF would then read as -1 and match no marker constant.
    const auto at = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    if (bytes.size() < 4 || at(0) != kMarker || at(1) != kStartOfImage)
        return std::nullopt;
    QByteArray out = bytes.left(2);
    qsizetype i = 2;
    // Two marker bytes and two length bytes must be there before they are read.
    while (i + 4 <= bytes.size()) {
        if (at(i) != kMarker)
            return std::nullopt;
        const unsigned char marker = at(i + 1);
        if (marker == kMarker) {
            ++i; // fill byte
            continue;
        }
        if (marker == kStartOfScan) {
            // Compressed data after this marker is not split into segments with lengths, so the
            // rest is copied unchanged.
            out.append(bytes.mid(i));
            return out;
        }
        // The big-endian length counts its own two bytes but not the marker: 00 10 means 16, so 18
        // bytes are copied or skipped.
        const qsizetype length = (qsizetype(at(i + 2)) << 8) | at(i + 3);
        if (length < 2 || i + 2 + length > bytes.size())
            return std::nullopt;
        if (!dropped(marker))
            out.append(bytes.mid(i, 2 + length));
        i += 2 + length;
    }
    return std::nullopt;
}

std::optional<QByteArray> photoToSend(const QByteArray& bytes, int maxSide, int quality)
{
    std::optional<QByteArray> encoded = scaledJpeg(bytes, maxSide, quality);
    if (!encoded || !keepsAsPicked(bytes, maxSide))
        return encoded;
    const std::optional<QByteArray> picked = jpegWithoutMetadata(bytes);
    // On equal size the picked file wins, which avoids a second lossy encoding.
    if (picked && picked->size() <= encoded->size())
        return picked;
    return encoded;
}

} // namespace velkani
