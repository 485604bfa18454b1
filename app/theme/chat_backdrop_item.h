#pragma once

// The chat window's backdrop in QML: the background colour with the
// wallpaper pattern, or the skin's picture covering the area. The picture
// is a sealed file of the file store, opened under its kept key off the
// paint; until it opens, and when it cannot (its file gone, no key), the
// plain background colour shows. Inside rounded corners when given a radius.

#include "app/theme/wallpaper_painter.h"

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class ChatBackdropItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatBackdrop)
    Q_PROPERTY(QString wallpaper READ wallpaper WRITE setWallpaper NOTIFY changed)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY changed)
    Q_PROPERTY(double patternOpacity READ patternOpacity WRITE setPatternOpacity NOTIFY changed)
    Q_PROPERTY(QString image READ image WRITE setImage NOTIFY changed)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
    // Whether the picture opened and is drawn.
    Q_PROPERTY(bool pictureShown READ pictureShown NOTIFY changed)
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
    bool pictureShown() const { return !m_picture.isNull(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    void update(const WallpaperPainter& next);
    QCoro::Task<> open(QString path, quint64 generation);

    WallpaperPainter m_painter;
    QString m_image;
    double m_radius = 0;
    QImage m_picture;
    // Bumped on every new path: a late open of an earlier one is dropped.
    quint64 m_generation = 0;
};

} // namespace velkani
