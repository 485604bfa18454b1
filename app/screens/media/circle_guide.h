#pragma once

// CircleGuide: the veil over the avatar cropper's square. Outside a centred
// circle as wide as the square's shorter side (with `faceGuide`, an oval
// 0.98 of it wide and 0.78 of it high) the square is dimmed with black at
// 45 %, and the shape is outlined in `colour`. It takes no input, so drags
// and the wheel reach the picture below, and repaints only when the colour
// or the flag changes.

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace velkani {

class CircleGuide : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY colourChanged)
    Q_PROPERTY(bool faceGuide READ faceGuide WRITE setFaceGuide NOTIFY faceGuideChanged)
public:
    static constexpr double kVeilOpacity = 0.45;
    static constexpr double kOutlineOpacity = 0.9;
    static constexpr double kOutlineWidth = 1.5;
    static constexpr double kFaceWidth = 0.98;
    static constexpr double kFaceHeight = 0.78;

    explicit CircleGuide(QQuickItem* parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    bool faceGuide() const { return m_faceGuide; }
    void setFaceGuide(bool on);

    // The clear shape's bounding rectangle in an area of `size`.
    static QRectF guideRect(QSizeF size, bool faceGuide);
    // Paints the veil and the outline over an area of `size`.
    static void paintGuide(QPainter& painter, QSizeF size, const QColor& colour, bool faceGuide);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void colourChanged();
    void faceGuideChanged();

private:
    QColor m_colour = Qt::white;
    bool m_faceGuide = false;
};

} // namespace velkani
