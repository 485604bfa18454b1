#include "app/screens/media/avatar_cropper.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>

#include <algorithm>

namespace velkani {

namespace {

constexpr int kQuality = 90;
constexpr int kAvatarSide = 512;

QImage centredSquare(const QImage& image)
{
    const int side = std::min(image.width(), image.height());
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

} // namespace

QCoro::Task<std::optional<QByteArray>> showAvatarCropper(QPointer<QQuickItem> context, QByteArray bytes, QString title)
{
    Q_UNUSED(title);
    if (!context)
        co_return std::nullopt;
    co_return squareCropPng(bytes, kAvatarSide);
}

std::optional<QByteArray> squareCropJpeg(const QByteArray& bytes, int maxSide)
{
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    QImage square = centredSquare(image);
    if (square.width() > maxSide)
        square = square.scaled(maxSide, maxSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!square.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kQuality))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> squareCropPng(const QByteArray& bytes, int side)
{
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    const QImage square = centredSquare(image).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "PNG"))
        return std::nullopt;
    return out;
}

} // namespace velkani
