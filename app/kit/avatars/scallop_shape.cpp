/*
 * Draws a scallop either filled or as an outline, depending on m_outline. The setters ignore an
 * unchanged value and otherwise store it, emit the shared shapeChanged signal and ask for a
 * repaint.
 */
#include "app/kit/avatars/scallop_shape.h"

#include "app/kit/avatars/scratch_paint.h"
#include "app/theme/scallop_path.h"

#include <QPainter>

namespace velkani {

ScallopShape::ScallopShape(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The stroke width is computed from the item's width, so a resize has to signal as well.
    connect(this, &QQuickItem::widthChanged, this, &ScallopShape::shapeChanged);
}

void ScallopShape::setFillColor(const QColor& colour)
{
    if (colour == m_fill)
        return;
    m_fill = colour;
    Q_EMIT shapeChanged();
    update();
}

void ScallopShape::setStrokeColor(const QColor& colour)
{
    if (colour == m_stroke)
        return;
    m_stroke = colour;
    Q_EMIT shapeChanged();
    update();
}

void ScallopShape::setOutline(bool outline)
{
    if (outline == m_outline)
        return;
    m_outline = outline;
    Q_EMIT shapeChanged();
    update();
}

double ScallopShape::strokeWidth() const
{
    return Scallop::outlineWidth(width());
}

void ScallopShape::paint(QPainter* painter)
{
    paintThroughScratch(*painter, size(), [this](QPainter& own) {
        // The fill covers the whole bounding rectangle, while the outline follows a box computed
        // from the width alone.
        if (!m_outline)
            own.fillPath(Scallop::path(boundingRect()), m_fill);
        else
            own.strokePath(Scallop::path(Scallop::outlineBox(width())), QPen(m_stroke, strokeWidth()));
    });
}

} // namespace velkani
