#include "app/screens/media/avatar_cropper.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>

#include <algorithm>

namespace velkani {

namespace {

constexpr int kQuality = 90;

} // namespace

QCoro::Task<std::optional<QByteArray>> showAvatarCropper(QPointer<QQuickItem> context, QByteArray bytes, QString title)
{
    Q_UNUSED(title);
    if (!context)
        co_return std::nullopt;
    co_return squareCropJpeg(bytes);
}

std::optional<QByteArray> squareCropJpeg(const QByteArray& bytes, int maxSide)
{
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    const int side = std::min(image.width(), image.height());
    QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (side > maxSide)
        square = square.scaled(maxSide, maxSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!square.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kQuality))
        return std::nullopt;
    return out;
}

} // namespace velkani
