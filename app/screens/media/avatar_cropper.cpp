/*
 * Gets a square picture in two ways: framed by the user on a page, or cut from the centre without
 * asking. The first is a coroutine that checks the bytes, opens the page with them and resumes
 * when the route closes, reading the result from the closing value. The second decodes, crops,
 * shrinks and encodes in one synchronous call.
 */
#include "app/screens/media/avatar_cropper.h"

#include "app/kit/sheets/kit_routes.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJSValue>
#include <QQuickItem>
#include <QUrl>

#include <algorithm>

namespace velkani {

namespace {

constexpr int kAvatarQuality = 90;

const QUrl kCropPage(QStringLiteral("qrc:/qt/qml/Velkani/Screens/media/AvatarCropScreen.qml"));

// Only the header is read: the page decodes the picture itself.
bool holdsPicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return QImageReader(&buffer).canRead();
}

QImage centredSquare(const QImage& image)
{
    const int side = std::min(image.width(), image.height());
    // A 1200 x 800 picture gives side 800, cut from x 200 and y 0; an odd remainder rounds down,
    // towards the left or top.
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

} // namespace

QCoro::Task<std::optional<QByteArray>> showAvatarCropper(
    QPointer<QQuickItem> context, QByteArray bytes, AvatarCropOptions options)
{
    if (!context || !holdsPicture(bytes))
        co_return std::nullopt;
    QObject* route = openRoute(context, kCropPage,
        { { QStringLiteral("bytes"), bytes }, { QStringLiteral("title"), options.title },
            { QStringLiteral("badge"), options.badge.value_or(QString()) },
            { QStringLiteral("faceGuide"), options.faceGuide },
            { QStringLiteral("hint"), options.hint.value_or(QString()) } });
    auto closing = routeClosed(route);
    QVariant value = co_await std::move(closing);
    // The page closes with its bytes as a JavaScript buffer.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    // A page closed without a value and one closed with an empty buffer both count as no picture.
    if (value.typeId() != QMetaType::QByteArray || value.toByteArray().isEmpty())
        co_return std::nullopt;
    co_return value.toByteArray();
}

std::optional<QByteArray> squareCropJpeg(const QByteArray& bytes, int maxSide)
{
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    QImage square = centredSquare(image);
    // Only ever shrinks: with the default limit a 3000 px square becomes 1024, while a 600 px one
    // stays 600.
    if (square.width() > maxSide)
        square = square.scaled(maxSide, maxSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // JPEG stores no alpha, so the pixels are put into an opaque format first.
    if (!square.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kAvatarQuality))
        return std::nullopt;
    return out;
}

} // namespace velkani
