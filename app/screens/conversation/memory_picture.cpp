/*
 * Decodes the bytes once when they change and scales the kept image on each paint.
 */
#include "app/screens/conversation/memory_picture.h"

#include <QPainter>

namespace velkani {

MemoryPicture::MemoryPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
}

void MemoryPicture::setBytes(const QByteArray& bytes)
{
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    m_picture = QImage::fromData(m_bytes);
    Q_EMIT pictureChanged();
    update();
}

void MemoryPicture::paint(QPainter* painter)
{
    if (m_picture.isNull() || width() <= 0 || height() <= 0)
        return;
    // The largest size that keeps the proportions, then centred: a 400x300 picture in a 200x200
    // item becomes 200x150, drawn at (0, 25).
    const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_picture);
}

} // namespace velkani
