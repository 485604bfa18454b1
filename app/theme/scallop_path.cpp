/*
 * Computes the avatar geometry from a box or a size alone: a polyline whose radius follows a
 * cosine, and the stroke and dot boxes that go with it.
 */
#include "app/theme/scallop_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velkani {

QPainterPath Scallop::path(const QRectF& box)
{
    const double r = std::min(box.width(), box.height()) / 2;
    const QPointF centre = box.center();
    QPainterPath path;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = 2 * std::numbers::pi * i / kSteps;
        // The radius swings between r on a crest and r * (1 - 2 * 0.028) = 0.944 r in a valley, so
        // no point leaves the box.
        const double rho = r * (1 - kDepth + kDepth * std::cos(kLobes * t));
        const QPointF point = centre + rho * QPointF(std::cos(t), std::sin(t));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

double Scallop::outlineWidth(double size)
{
    return std::clamp(0.02625 * size, 0.75, 1.2);
}

QRectF Scallop::outlineBox(double size)
{
    const double w = outlineWidth(size);
    return QRectF(w / 2, w / 2, size - w, size - w);
}

QRectF Scallop::onlineDot(double size)
{
    // At size 40 the dot is 11.2 wide and runs from 29.8 to 41.
    const double d = 0.28 * size;
    return QRectF(size + 1 - d, size + 1 - d, d, d);
}

} // namespace velkani
