/*
 * Decodes a picture once when its bytes change and keeps the image for painting. Changes to crop
 * or radius only ask for a repaint, without decoding again.
 */
#include "app/screens/conversation/media/memory_picture.h"

#include <QPainter>
#include <QPainterPath>

namespace velkani {

MemoryPicture::MemoryPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void MemoryPicture::setBytes(const QByteArray& bytes)
{
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    // Bytes that do not decode leave a null image, which is what failed() reports and paint()
    // skips.
    m_picture = QImage::fromData(m_bytes);
    Q_EMIT pictureChanged();
    update();
}

void MemoryPicture::setCrop(bool crop)
{
    if (crop == m_crop)
        return;
    m_crop = crop;
    Q_EMIT shapeChanged();
    update();
}

void MemoryPicture::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT shapeChanged();
    update();
}

void MemoryPicture::paint(QPainter* painter)
{
    if (m_picture.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF box(0, 0, width(), height());
    // A 200 by 100 picture in a 100 by 100 box becomes 200 by 100 at x = -50 with crop, or 100 by
    // 50 at y = 25 without.
    const QSizeF scaled
        = QSizeF(m_picture.size()).scaled(box.size(), m_crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_radius > 0) {
        QPainterPath rounded;
        // Rounds the visible part of the picture, so an uncropped picture gets round corners at
        // its own edges and not at the item's.
        rounded.addRoundedRect(target.intersected(box), m_radius, m_radius);
        painter->setClipPath(rounded);
    } else {
        painter->setClipRect(box);
    }
    painter->drawImage(target, m_picture);
}

} // namespace velkani
