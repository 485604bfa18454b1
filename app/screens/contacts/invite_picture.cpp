/*
 * Paints the QR code of an invite link into an image and encodes that image as PNG in memory;
 * png() builds on draw().
 */
#include "invite_picture.h"

#include "app/kit/accounts/velkani_qr.h"

#include <QBuffer>
#include <QPainter>

namespace velkani {

QImage InvitePicture::draw(const QString& appLink)
{
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // 64 + 640 + 64 = 768, which leaves an equal white margin on all four sides.
    painter.translate(kCodeOffset, kCodeOffset);
    paintVelkaniQr(painter, kCodeSide, appLink, QColor::fromRgba(kDark));
    painter.end();
    return image;
}

QByteArray InvitePicture::png(const QString& appLink)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!draw(appLink).save(&buffer, "PNG") || bytes.isEmpty())
        throw InvitePictureError("png encode failed");
    return bytes;
}

} // namespace velkani
