/*
 * Dims an area except for a centred ellipse and outlines that ellipse. The geometry and the
 * painting are static and depend only on their arguments, so paint merely passes in the item's
 * size, colour and flag, and both can be used without an item.
 */
#include "app/screens/media/circle_guide.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velkani {

CircleGuide::CircleGuide(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CircleGuide::setColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    Q_EMIT colourChanged();
    update();
}

void CircleGuide::setFaceGuide(bool on)
{
    if (on == m_faceGuide)
        return;
    m_faceGuide = on;
    Q_EMIT faceGuideChanged();
    update();
}

QRectF CircleGuide::guideRect(QSizeF size, bool faceGuide)
{
    const double d = std::min(size.width(), size.height());
    // In a 400 x 300 area d is 300: the circle is 300 across and starts at (50, 0), the face oval
    // is 294 x 234 and starts at (53, 33).
    const QSizeF shape = faceGuide ? QSizeF(kFaceWidth * d, kFaceHeight * d) : QSizeF(d, d);
    const QPointF centre(size.width() / 2, size.height() / 2);
    return QRectF(centre.x() - shape.width() / 2, centre.y() - shape.height() / 2, shape.width(), shape.height());
}

void CircleGuide::paintGuide(QPainter& painter, QSizeF size, const QColor& colour, bool faceGuide)
{
    const QRectF oval = guideRect(size, faceGuide);
    // The whole area and the oval filled even-odd: only the outside is veiled.
    QPainterPath veil;
    veil.setFillRule(Qt::OddEvenFill);
    veil.addRect(QRectF(QPointF(0, 0), size));
    veil.addEllipse(oval);
    QColor black(Qt::black);
    black.setAlphaF(float(kVeilOpacity));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(veil, black);

    QColor outline = colour;
    // Scales the colour's own alpha instead of replacing it: a half-transparent colour ends at
    // 0.45.
    outline.setAlphaF(float(kOutlineOpacity * colour.alphaF()));
    painter.setPen(QPen(outline, kOutlineWidth));
    // A brush left on the caller's painter would fill the clear shape.
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(oval);
}

void CircleGuide::paint(QPainter* painter)
{
    paintGuide(*painter, size(), m_colour, m_faceGuide);
}

} // namespace velkani
