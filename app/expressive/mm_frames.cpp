/*
 * Turns encoded picture bytes into premultiplied ARGB images on the worker pool. The coroutines
 * hand copies of their arguments to a worker and await the result, and a failure there is thrown
 * as MmAssetError. Sizes are compared before pixels are decoded, so an unsuitable picture is
 * refused early.
 */
#include "app/expressive/mm_frames.h"

#include "app/expressive/mm_errors.h"
#include "app/expressive/mm_limits.h"
#include "app/util/worker.h"

#include <QBuffer>
#include <QImageReader>

namespace velkani {

namespace {

// Runs on the worker pool: plain bytes in, images out. The reader and its
// buffer end with this call, on success and on failure alike.
MmFrames decodeAll(QByteArray bytes, QSize size, std::optional<int> only)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(mm_limits::kReaderAllocationMiB);
    // An invalid `size` turns off this check and the one for each frame.
    if (size.isValid() && reader.size() != size)
        throw MmAssetError("frame size differs from the manifest");
    MmFrames frames;
    const int limit = only.value_or(std::numeric_limits<int>::max());
    // Each read moves the reader on to the next frame.
    while (int(frames.images.size()) < limit && (frames.images.empty() || reader.canRead())) {
        QImage image = reader.read();
        // A failed read after the first frame ends the list and keeps the earlier frames; on the
        // first frame it leaves the list empty, which throws below.
        if (image.isNull())
            break;
        if (size.isValid() && image.size() != size)
            throw MmAssetError("frame size differs from the manifest");
        // This format takes 4 bytes a pixel, so a 100 by 100 frame adds 40000 to bytes().
        frames.images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    if (frames.images.empty())
        throw MmAssetError("picture does not decode");
    return frames;
}

} // namespace

qint64 MmFrames::bytes() const
{
    qint64 total = 0;
    for (const QImage& image : images)
        total += image.sizeInBytes();
    return total;
}

QCoro::Task<MmFrames> decodeFrames(QByteArray bytes, QSize size, std::optional<int> only)
{
    auto decoding = runOnWorker([bytes, size, only] { return decodeAll(bytes, size, only); });
    MmFrames frames = co_await std::move(decoding);
    co_return frames;
}

QCoro::Task<QImage> decodeFirstWithin(QByteArray bytes, int maxSide)
{
    auto decoding = runOnWorker([bytes, maxSide] {
        // The captured array is const inside the lambda, and QBuffer needs one it may modify.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(mm_limits::kReaderAllocationMiB);
        const QSize size = reader.size();
        // A size the reader cannot tell is refused as well. With a `maxSide` of 1024, 1024 by 1024
        // passes and 1025 by 10 does not.
        if (!size.isValid() || size.width() > maxSide || size.height() > maxSide)
            throw MmAssetError("picture is too large");
        const QImage image = reader.read();
        if (image.isNull())
            throw MmAssetError("picture does not decode");
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
    QImage image = co_await std::move(decoding);
    co_return image;
}

} // namespace velkani
