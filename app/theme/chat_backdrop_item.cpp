/*
 * Paints the chat backdrop and asks for a repaint when something it draws changes. The wallpaper,
 * background and opacity setters edit a copy of the painter and pass it to update, which drops it
 * if nothing visible would differ. setImage clears the old picture and starts open, a coroutine
 * whose result is stored only if it still belongs to the latest path.
 */
#include "app/theme/chat_backdrop_item.h"

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <exception>

namespace velkani {

ChatBackdropItem::ChatBackdropItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
}

void ChatBackdropItem::update(const WallpaperPainter& next)
{
    if (!next.shouldRepaint(m_painter))
        return;
    m_painter = next;
    // This class's own update hides the inherited one, so the repaint request has to name the base
    // class.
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
    // Clearing at once keeps the old picture from showing under the new path. The generation is
    // bumped for an empty path too, so removing the image also discards an open still in progress.
    m_picture = QImage();
    const quint64 generation = ++m_generation;
    QQuickPaintedItem::update();
    Q_EMIT changed();
    if (!path.isEmpty())
        open(path, generation);
}

QCoro::Task<> ChatBackdropItem::open(QString path, quint64 generation)
{
    // The item may be destroyed while the read is suspended, so after the co_await no member may
    // be touched until self has been tested.
    const QPointer<ChatBackdropItem> self(this);
    QImage picture;
    try {
        VelkaniStorage& files = VelkaniStorage::instance();
        auto reading = files.readSealed(path, files.avatarKeyFor(path));
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        if (bytes)
            picture = QImage::fromData(*bytes);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"wallpaper_open", error);
    }
    if (!self || generation != m_generation || picture.isNull())
        co_return;
    m_picture = std::move(picture);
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
    // A picture that did not open leaves the plain background colour.
    if (!m_image.isEmpty()) {
        painter->fillRect(QRectF(QPointF(0, 0), area), background());
        if (!m_picture.isNull()) {
            // Expanding covers the whole area and centring splits the overflow evenly. An 800 by
            // 600 picture on a 400 by 600 area keeps its size and starts at x = -200.
            const QSizeF scaled = QSizeF(m_picture.size()).scaled(area, Qt::KeepAspectRatioByExpanding);
            const QRectF target(
                QPointF((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2), scaled);
            painter->drawImage(target, m_picture);
        }
        return;
    }
    m_painter.paint(*painter, area);
}

} // namespace velkani
