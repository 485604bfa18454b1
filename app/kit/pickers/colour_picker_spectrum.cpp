/*
 * Paints a gradient bar and works out the colour under a thumb on it. The setters store what is
 * bound and signal when the value differs. Stops and edge also ask for a repaint, as `paint` draws
 * from them; the position feeds the thumb's colour alone, so it needs none.
 */
#include "app/kit/pickers/colour_picker_spectrum.h"

#include "app/kit/pickers/hsv_colour.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace velkani {

SpectrumTrack::SpectrumTrack(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SpectrumTrack::setColours(const QVariantList& colours)
{
    if (colours == m_colours)
        return;
    m_colours = colours;
    Q_EMIT trackChanged();
    update();
}

void SpectrumTrack::setEdgeColour(const QColor& colour)
{
    if (colour == m_edge)
        return;
    m_edge = colour;
    Q_EMIT trackChanged();
    update();
}

void SpectrumTrack::setPosition(double position)
{
    if (position == m_position)
        return;
    m_position = position;
    Q_EMIT trackChanged();
}

QColor SpectrumTrack::colourAt(double position) const
{
    if (m_colours.size() != 2)
        return Qt::transparent;
    const HsvColour from = hsvFromArgb(m_colours[0].value<QColor>().rgba());
    const HsvColour to = hsvFromArgb(m_colours[1].value<QColor>().rgba());
    return QColor::fromRgba(argbFromHsv(lerpHsv(from, to, std::clamp(position, 0.0, 1.0))));
}

void SpectrumTrack::paint(QPainter* painter)
{
    // Half a pixel in on each side, so that the 1 px pen stays wholly inside the item.
    const QRectF box = QRectF(0, 0, width(), height()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.topRight());
    // At least 1, so that a single stop does not divide 0 by 0; three stops land at 0, 0.5 and 1.
    const qsizetype last = std::max<qsizetype>(1, m_colours.size() - 1);
    for (qsizetype i = 0; i < m_colours.size(); ++i)
        fill.setColorAt(double(i) / double(last), m_colours[i].value<QColor>());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_edge, 1));
    painter->setBrush(fill);
    // The radius shrinks with the box: a height of 20 gives a box 19 high with radius 9.5, so the
    // ends stay half circles.
    const double radius = height() / 2;
    painter->drawRoundedRect(box, radius - 0.5, radius - 0.5);
}

} // namespace velkani
