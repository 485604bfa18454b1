#pragma once

// The decoded frames of a reaction template's animated picture (the packs
// use WebP), decoded on the worker pool within the manifest's bounds.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

struct MmFrames {
    std::vector<QImage> images;

    // Releases every image.
    void dispose() { images.clear(); }
    // The decoded pixels' bytes.
    qint64 bytes() const;
};

// Every frame of `bytes` (at most `only` when given), each exactly `size`;
// throws MmAssetError for bytes that do not decode, a frame of another size
// or none at all.
QCoro::Task<MmFrames> decodeFrames(QByteArray bytes, QSize size, std::optional<int> only = std::nullopt);
// The first frame of a picture no larger than `maxSide` on either side;
// throws MmAssetError otherwise.
QCoro::Task<QImage> decodeFirstWithin(QByteArray bytes, int maxSide);

} // namespace velkani
