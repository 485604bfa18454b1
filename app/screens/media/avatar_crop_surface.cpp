/*
 * Decodes the given bytes once and draws the picture where a CropFrame places it. Drag, wheel and
 * pinch each have the frame compute a new one, which setFrame stores and repaints only on a
 * change. Painting and saving read the same frame, one as the rectangle shown and the other as the
 * matching rectangle of the picture's own pixels, so the saved square matches the visible one.
 */
#include "app/screens/media/avatar_crop_surface.h"

#include "app/media/view/gallery_zoom_state.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velkani {

AvatarCropSurface::AvatarCropSurface(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void AvatarCropSurface::setBytes(const QByteArray& bytes)
{
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    m_image = QImage::fromData(bytes);
    // Starts afresh, dropping the zoom and pan of the picture before. Bytes that do not decode
    // leave a null image, for which nothing is painted or cropped.
    m_frame = CropFrame::covering(m_image.size(), squareSide());
    Q_EMIT bytesChanged();
    update();
}

double AvatarCropSurface::squareSide() const
{
    return std::min(width(), height());
}

void AvatarCropSurface::setFrame(const CropFrame& frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    update();
}

void AvatarCropSurface::panBy(QPointF delta)
{
    setFrame(m_frame.panned(delta));
}

void AvatarCropSurface::zoomAt(qreal factor, QPointF at)
{
    setFrame(m_frame.zoomed(factor, at));
}

void AvatarCropSurface::wheelAt(qreal angleDeltaY, QPointF at)
{
    // One notch is 120, so it multiplies the zoom by the factor once; 60 gives its square root,
    // and -120 divides by it.
    zoomAt(std::pow(GalleryZoomState::kWheelNotchFactor, angleDeltaY / 120.0), at);
}

QByteArray AvatarCropSurface::croppedPng(int side) const
{
    // Nothing to give is an empty buffer that is not null: a null one does
    // not convert to a JavaScript buffer, and the call would throw there.
    const QByteArray none("");
    const QRectF source = m_frame.source();
    if (m_image.isNull() || source.isEmpty() || side <= 0)
        return none;
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared before drawing.
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, side, side), m_image, source);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "PNG"))
        return none;
    return out;
}

void AvatarCropSurface::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(m_frame.shown(), m_image);
}

void AvatarCropSurface::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickPaintedItem::geometryChange(now, before);
    // A move alone leaves the frame as it is, since it is kept in the item's own coordinates.
    if (now.size() != before.size())
        setFrame(m_frame.resized(squareSide()));
}

void AvatarCropSurface::mousePressEvent(QMouseEvent* event)
{
    m_lastDrag = event->position();
    event->accept();
}

void AvatarCropSurface::mouseMoveEvent(QMouseEvent* event)
{
    // Each step is relative to the last event, so a drag pushed past the edge moves the picture
    // again as soon as it turns back.
    panBy(event->position() - m_lastDrag);
    m_lastDrag = event->position();
}

void AvatarCropSurface::wheelEvent(QWheelEvent* event)
{
    wheelAt(event->angleDelta().y(), event->position());
    event->accept();
}

} // namespace velkani
