#include "app/theme/chat_backdrop_item.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace velkani {

ChatBackdropItem::ChatBackdropItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
}

void ChatBackdropItem::update(const WallpaperPainter& next)
{
    if (!next.shouldRepaint(m_painter))
        return;
    m_painter = next;
    QQuickPaintedItem::update();
    Q_EMIT changed();
}

void ChatBackdropItem::setWallpaper(const QString& name)
{
    WallpaperPainter next = m_painter;
    next.wallpaper = wallpaperFromName(name).value_or(Wallpaper::none);
    update(next);
}

void ChatBackdropItem::setBackground(const QColor& colour)
{
    WallpaperPainter next = m_painter;
    next.colour = colour.rgba();
    update(next);
}

void ChatBackdropItem::setPatternOpacity(double opacity)
{
    WallpaperPainter next = m_painter;
    next.opacity = opacity;
    update(next);
}

void ChatBackdropItem::setImage(const QString& path)
{
    if (path == m_image)
        return;
    m_image = path;
    QQuickPaintedItem::update();
    Q_EMIT changed();
}

void ChatBackdropItem::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    QQuickPaintedItem::update();
    Q_EMIT changed();
}

void ChatBackdropItem::paint(QPainter* painter)
{
    const QSizeF area = size();
    // Item clipping is rectangular: the rounded corners clip here.
    if (m_radius > 0) {
        QPainterPath corners;
        corners.addRoundedRect(QRectF(QPointF(0, 0), area), m_radius, m_radius);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(corners);
    }
    // A picture whose file is gone leaves the plain background colour.
    if (!m_image.isEmpty()) {
        painter->fillRect(QRectF(QPointF(0, 0), area), background());
        const QImage picture = QFileInfo::exists(m_image) ? QImage(m_image) : QImage();
        if (!picture.isNull()) {
            const QSizeF scaled = QSizeF(picture.size()).scaled(area, Qt::KeepAspectRatioByExpanding);
            const QRectF target(
                QPointF((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2), scaled);
            painter->drawImage(target, picture);
        }
        return;
    }
    m_painter.paint(*painter, area);
}

} // namespace velkani
