/*
 * Loads a picture file's bytes with read() and turns such bytes into a scallop-cut PNG with
 * render(), two coroutines that share no state. read() tests the byte count before and after
 * loading. render() tests the dimensions the header declares, then has a worker decode and paint
 * through scallopedPng(). A picture that passes the test but cannot be painted comes back
 * unchanged.
 */
#include "app/state/road/notification_avatar.h"

#include "app/data/velkani_storage.h"
#include "app/theme/scallop_path.h"
#include "app/util/worker.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace velkani {

namespace {

// Zero bytes fail as well as too many; a file of exactly 8,388,608 bytes still passes.
bool sizeFits(qint64 bytes)
{
    return bytes > 0 && bytes <= NotificationAvatar::kMaxFileBytes;
}

std::optional<QByteArray> plainFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // readAll() returns whatever it got before an error, so error() is asked afterwards to keep
    // half a file from passing as the picture.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> NotificationAvatar::read(QString path)
{
    try {
        // The file's size decides before it is read into memory.
        const QFileInfo info(path);
        if (!info.isFile() || !sizeFits(info.size()))
            co_return std::nullopt;
        std::optional<QByteArray> bytes;
        if (path.endsWith(u".enc")) {
            VelkaniStorage& storage = VelkaniStorage::instance();
            auto reading = storage.readSealed(path, storage.avatarKeyFor(path));
            bytes = co_await std::move(reading);
        } else {
            bytes = plainFile(path);
        }
        // Tested again on the bytes in hand: the file can change after the first look, and an
        // unsealed picture need not have the size of its sealed file.
        if (!bytes || !sizeFits(bytes->size()))
            co_return std::nullopt;
        co_return bytes;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> NotificationAvatar::render(QByteArray picture)
{
    if (!withinLimits(picture))
        co_return std::nullopt;
    try {
        // The lambda keeps its own copy, so the worker does not depend on this coroutine's frame
        // and the picture is still there to return below.
        auto rendering = runOnWorker([picture] { return scallopedPng(picture); });
        std::optional<QByteArray> png = co_await std::move(rendering);
        if (png)
            co_return png;
    } catch (const std::exception&) {
        // Falls back to the checked picture as it is.
    }
    co_return picture;
}

bool NotificationAvatar::withinLimits(const QByteArray& picture)
{
    if (!sizeFits(picture.size()))
        return false;
    QBuffer buffer;
    buffer.setData(picture);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    const QSize declared = QImageReader(&buffer).size();
    // Both limits count: 8192 × 2048 is exactly 16,777,216 pixels and passes, while 8192 × 8192
    // keeps within the side limit but has four times too many pixels.
    return declared.isValid() && !declared.isEmpty() && declared.width() <= kMaxSide && declared.height() <= kMaxSide
        && qint64(declared.width()) * declared.height() <= kMaxPixels;
}

std::optional<QByteArray> NotificationAvatar::scallopedPng(const QByteArray& picture)
{
    if (!withinLimits(picture))
        return std::nullopt;
    const QImage image = QImage::fromData(picture);
    if (image.isNull())
        return std::nullopt;
    QImage canvas(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the canvas before the
        // canvas is saved.
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.setClipPath(Scallop::path(QRectF(0, 0, kSide, kSide)));
        // Cover: the shorter side fills the square, the overflow is cut evenly.
        const double scale = std::max(double(kSide) / image.width(), double(kSide) / image.height());
        // A 512 × 256 picture gets scale max(0.5, 1) = 1 and starts at x = -128, losing 128 pixels
        // on the left and on the right.
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        painter.drawImage(QRectF(QPointF((kSide - drawn.width()) / 2, (kSide - drawn.height()) / 2), drawn), image);
    }
    QByteArray png;
    QBuffer out(&png);
    if (!out.open(QIODevice::WriteOnly) || !canvas.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace velkani
