#pragma once

// The chat window's backdrop in QML: the background colour with the
// wallpaper pattern, or the skin's picture covering the area when its file
// exists; inside rounded corners when given a radius.

#include "app/theme/wallpaper_painter.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ChatBackdropItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatBackdrop)
    Q_PROPERTY(QString wallpaper READ wallpaper WRITE setWallpaper NOTIFY changed)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY changed)
    Q_PROPERTY(double patternOpacity READ patternOpacity WRITE setPatternOpacity NOTIFY changed)
    Q_PROPERTY(QString image READ image WRITE setImage NOTIFY changed)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
public:
    explicit ChatBackdropItem(QQuickItem* parent = nullptr);

    QString wallpaper() const { return wallpaperName(m_painter.wallpaper); }
    void setWallpaper(const QString& name);
    QColor background() const { return QColor::fromRgba(m_painter.colour); }
    void setBackground(const QColor& colour);
    double patternOpacity() const { return m_painter.opacity; }
    void setPatternOpacity(double opacity);
    QString image() const { return m_image; }
    void setImage(const QString& path);
    double radius() const { return m_radius; }
    void setRadius(double radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    void update(const WallpaperPainter& next);

    WallpaperPainter m_painter;
    QString m_image;
    double m_radius = 0;
};

} // namespace velkani
