/*
 * Lets a callback draw in logical units on a temporary image sized in device pixels, then copies
 * the result to the caller's painter.
 */
#include "app/kit/avatars/scratch_paint.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

namespace velkani {

void paintThroughScratch(QPainter& painter, const QSizeF& size, const std::function<void(QPainter&)>& draw)
{
    const qreal ratio = painter.device()->devicePixelRatio();
    QImage scratch((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // An empty size gives a null image that no painter can open, so nothing is drawn.
    if (scratch.isNull())
        return;
    scratch.setDevicePixelRatio(ratio);
    scratch.fill(Qt::transparent);
    {
        QPainter own(&scratch);
        own.setRenderHint(QPainter::Antialiasing);
        draw(own);
    }
    painter.drawImage(QPointF(0, 0), scratch);
}

} // namespace velkani
