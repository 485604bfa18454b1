/*
 * Holds the landmark points of a face and measures the face from them. Of the 95 points only the
 * first 87 are stored in a card; fromList adds the other eight around the picture's border from
 * its edge length. The measuring methods rely on fixed point numbers, so the order of the points
 * must not change.
 */
#include "app/expressive/face_rig.h"

#include <algorithm>
#include <cmath>

namespace velkani {

FaceRig::FaceRig(std::vector<QPointF> points) : m_points(std::move(points))
{
    // The other methods index without a bounds check and depend on this count.
    if (m_points.size() != size_t(kPoints))
        throw FaceRigError();
}

std::optional<FaceRig> FaceRig::fromList(const Json& value, int edge)
{
    // The list is flat, x before y: 87 points make 174 numbers.
    if (!value.is_array() || value.size() != size_t(kStoredPoints * 2))
        return std::nullopt;
    std::vector<QPointF> points;
    points.reserve(kPoints);
    for (size_t i = 0; i < value.size(); i += 2) {
        const Json& x = value[i];
        const Json& y = value[i + 1];
        if (!x.is_number() || !y.is_number())
            return std::nullopt;
        points.emplace_back(x.get<double>(), y.get<double>());
    }
    const double e = edge;
    const double half = e / 2;
    // Corners and side midpoints, clockwise from the top left, become points 87 to 94. For edge 65
    // the midpoints lie at 32.5.
    for (const QPointF frame : { QPointF(0, 0), QPointF(half, 0), QPointF(e, 0), QPointF(e, half), QPointF(e, e),
             QPointF(half, e), QPointF(0, e), QPointF(0, half) })
        points.push_back(frame);
    try {
        return FaceRig(std::move(points));
    } catch (const FaceRigError&) {
        return std::nullopt;
    }
}

Json FaceRig::toList() const
{
    Json list = Json::array();
    // The border points are left out, since fromList derives them again from the edge.
    for (int i = 0; i < kStoredPoints; ++i) {
        list.push_back(double(m_points[size_t(i)].x()));
        list.push_back(double(m_points[size_t(i)].y()));
    }
    return list;
}

QPointF FaceRig::_mean(int start) const
{
    double x = 0;
    double y = 0;
    // Averages six points in a row, so start may be at most 89.
    for (int i = start; i < start + 6; ++i) {
        x += m_points[size_t(i)].x();
        y += m_points[size_t(i)].y();
    }
    return { x / 6, y / 6 };
}

double FaceRig::eyeDistance() const
{
    const QPointF d = eyeL() - eyeR();
    const double distance = std::hypot(d.x(), d.y());
    // Coinciding eyes give 1, not 0; NaN is passed on.
    return std::isnan(distance) ? distance : std::max(distance, 1.0);
}

std::vector<QPointF> FaceRig::oval() const
{
    std::vector<QPointF> outline;
    outline.reserve(36);
    for (int i = 0; i <= 16; ++i)
        outline.push_back(m_points[size_t(i)]);
    // The second run goes backwards so that the outline continues from point 16 to 86 and ends at
    // 68: 17 + 19 = 36 points.
    for (int i = 86; i >= 68; --i)
        outline.push_back(m_points[size_t(i)]);
    return outline;
}

QRectF FaceRig::ovalBounds() const
{
    const std::vector<QPointF> outline = oval();
    // The outline has 36 points, so the first one can seed all four sides.
    double left = outline[0].x();
    double right = left;
    double top = outline[0].y();
    double bottom = top;
    for (const QPointF& p : outline) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace velkani
