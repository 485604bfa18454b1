/*
 * Bends a rig's landmarks by an expression vector and draws the photo over the bent mesh.
 * applyExpression moves a copy of the points, and paintLivingFace then maps each mesh triangle
 * from its resting place in the photo to its moved place, clipped to that triangle. Amounts are
 * fractions of the eye distance, so one vector suits faces of different sizes; y grows downwards,
 * so a negative dy lifts. The frame points are never moved, which pins the photo's border.
 */
#include "app/expressive/living_face.h"

#include "app/expressive/face_mesh.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace velkani {

namespace {

// The colour of the mouth's inside, drawn over the teeth-less photo when
// the jaw opens.
const QColor kMouthInside(40, 12, 16);

// Holds a reference to the caller's points, which must outlive it, and adds to them, so several
// moves of one point pile up.
class Mover {
public:
    Mover(std::vector<QPointF>& points, double eyeDistance) : m_points(points), m_d(eyeDistance) { }
    void operator()(int i, double dx, double dy) { m_points[size_t(i)] += QPointF(dx * m_d, dy * m_d); }

private:
    std::vector<QPointF>& m_points;
    double m_d;
};

// r shifts the mouth corners up or down and w spreads or narrows them. With e[0] = 1, the rest 0
// and an eye distance of 50, r is -0.16 and w 0.14: each corner goes 7 pixels outwards and 8 up.
void moveMouth(Mover& move, const MmExprVector& e)
{
    const double r = -0.16 * e[0] + 0.13 * e[1];
    const double w = 0.14 * e[0] - 0.07 * e[1] + 0.14 * e[10] - 0.14 * e[9];
    move(48, -w, r);
    move(54, w, r);
    const double u = 0.35 * r;
    const double v = 0.02 * e[0];
    for (int i = 49; i <= 53; ++i) {
        // t is 1 at the middle of the lip and 1/3 beside the corners, so the corners' pull fades
        // towards the middle. The lower lip's points run from right to left, hence the opposite
        // sign there.
        const double t = 1 - std::abs(i - 51) / 3.0;
        const double sign = i < 51 ? -1 : 1;
        move(i, sign * w * 0.4 * (1 - t), (1 - t) * u - t * v);
    }
    for (int i = 55; i <= 59; ++i) {
        const double t = 1 - std::abs(i - 57) / 3.0;
        const double sign = i <= 57 ? 1 : -1;
        move(i, sign * w * 0.4 * (1 - t), (1 - t) * u + t * v);
    }
    move(60, -0.8 * w, 0.8 * r);
    move(64, 0.8 * w, 0.8 * r);
}

void moveJaw(Mover& move, double e2)
{
    for (int i = 55; i <= 59; ++i)
        move(i, 0, 0.26 * e2);
    for (int i = 65; i <= 67; ++i)
        move(i, 0, 0.3 * e2);
    // Chin point 8 drops most, and the effect thins out to a quarter at points 5 and 11.
    for (int i = 5; i <= 11; ++i)
        move(i, 0, 0.28 * e2 * (1 - std::abs(i - 8) / 4.0));
    for (int i = 61; i <= 63; ++i)
        move(i, 0, -0.02 * e2);
}

void moveBrows(Mover& move, const MmExprVector& e, double f)
{
    for (int i = 17; i <= 26; ++i) {
        // The inner brow ends, 21 and 22, take the full share, their neighbours 0.6 and the outer
        // points 0.2. s draws the two brows together when e[4] is positive.
        const double g = (i == 21 || i == 22) ? 1.0 : (i == 20 || i == 23) ? 0.6 : 0.2;
        const double s = i <= 21 ? 1 : -1;
        move(i, 0.07 * e[4] * s, 0.08 * e[4] * g + f - 0.16 * e[5] * g);
    }
    move(27, 0, 0.5 * f);
}

void moveLids(std::vector<QPointF>& q, Mover& move, int a, double value, const MmExprVector& e, double d)
{
    const double opening = std::abs(q[size_t(a + 4)].y() - q[size_t(a + 2)].y());
    const double k = std::clamp(value + 0.5 * e[8], 0.0, 1.0);
    // Divided by d because Mover multiplies by it again. The shares 0.55 and 0.45 add up to 1, so
    // at k = 1 an opening of 10 pixels closes by 5.5 from above and 4.5 from below.
    const double amount = opening / d * k;
    move(a + 1, 0, 0.55 * amount);
    move(a + 2, 0, 0.55 * amount);
    move(a + 4, 0, -0.45 * amount);
    move(a + 5, 0, -0.45 * amount);
    move(a + 4, 0, -0.025 * e[0]);
    move(a + 5, 0, -0.025 * e[0]);
}

// The triangle with each edge moved out by `grow`, so neighbouring
// triangles overlap instead of leaving a hairline seam. A sharp corner's
// point is cut at a few times `grow`.
QPolygonF grownTriangle(const std::array<QPointF, 3>& t, double grow)
{
    const double area = (t[1].x() - t[0].x()) * (t[2].y() - t[0].y()) - (t[1].y() - t[0].y()) * (t[2].x() - t[0].x());
    const double outward = area > 0 ? 1 : -1;
    // Each edge i (from t[i] to t[i+1]) as a point and a direction, moved out.
    std::array<QPointF, 3> from;
    std::array<QPointF, 3> along;
    for (size_t i = 0; i < 3; ++i) {
        const QPointF d = t[(i + 1) % 3] - t[i];
        const double length = std::hypot(d.x(), d.y());
        if (length <= 0)
            return QPolygonF({ t[0], t[1], t[2] });
        const QPointF normal = QPointF(d.y(), -d.x()) * (outward * grow / length);
        from[i] = t[i] + normal;
        along[i] = d;
    }
    QPolygonF out;
    for (size_t i = 0; i < 3; ++i) {
        // The corner at t[i] joins edge i-1 and edge i.
        const size_t prev = (i + 2) % 3;
        const double cross = along[prev].x() * along[i].y() - along[prev].y() * along[i].x();
        QPointF corner = t[i];
        // Nearly parallel edges have no usable crossing and keep the old corner. Otherwise a 60
        // degree corner moves out by 2 * grow, while one below about 29 degrees would pass 4 *
        // grow and is cut there.
        if (std::abs(cross) > 1e-12) {
            const QPointF w = from[i] - from[prev];
            const double k = (w.x() * along[i].y() - w.y() * along[i].x()) / cross;
            corner = from[prev] + along[prev] * k;
        }
        const QPointF push = corner - t[i];
        const double reach = std::hypot(push.x(), push.y());
        const double limit = 4 * grow;
        out << (reach > limit ? t[i] + push * (limit / reach) : corner);
    }
    return out;
}

// The map that takes the texture triangle (s0, s1, s2) onto (d0, d1, d2);
// none for a degenerate texture triangle.
std::optional<QTransform> triangleMap(const std::array<QPointF, 3>& s, const std::array<QPointF, 3>& d)
{
    // Both transforms start from the unit triangle (0,0), (1,0), (0,1). Qt applies the left factor
    // first, so back * to goes from the texture to the unit triangle and on to the target.
    const QTransform from(
        s[1].x() - s[0].x(), s[1].y() - s[0].y(), s[2].x() - s[0].x(), s[2].y() - s[0].y(), s[0].x(), s[0].y());
    const QTransform to(
        d[1].x() - d[0].x(), d[1].y() - d[0].y(), d[2].x() - d[0].x(), d[2].y() - d[0].y(), d[0].x(), d[0].y());
    bool invertible = false;
    const QTransform back = from.inverted(&invertible);
    if (!invertible || std::abs(from.determinant()) < 1e-9)
        return std::nullopt;
    return back * to;
}

// The image with its colours blended under the tint in soft light, its
// alpha kept.
QImage tinted(const QImage& image, const QColor& tint)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SoftLight);
    p.fillRect(out.rect(), tint);
    // The fill also colours transparent pixels; this step cuts the result back to the picture's
    // own shape.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, image);
    return out;
}

} // namespace

QPointF _centre(const std::vector<QPointF>& points)
{
    QPointF sum;
    for (int i = 48; i <= 59; ++i)
        sum += points[size_t(i)];
    return sum / 12;
}

std::vector<QPointF> applyExpression(const FaceRig& rig, const MmExprVector& e)
{
    std::vector<QPointF> q = rig.points();
    if (e.size() != MmExpr::kValues || MmExpr::isNeutral(e))
        return q;
    const double d = std::max(rig.eyeDistance(), 1.0);
    Mover move(q, d);
    moveMouth(move, e);
    // Comes after moveMouth, so it acts on the shifted corners, and before moveJaw, so it does not
    // shrink the jaw's drop. At e[9] = 1 each point covers 35% of the way to a centre fixed
    // beforehand.
    if (e[9] > 0) {
        const QPointF c = _centre(q);
        for (int i = 48; i <= 67; ++i)
            q[size_t(i)] += (c - q[size_t(i)]) * (0.35 * e[9]);
    }
    if (e[2] > 0)
        moveJaw(move, e[2]);
    for (const int i : { 3, 4, 12, 13 })
        move(i, 0, -0.06 * e[0]);
    const double f = -0.14 * e[3] + 0.12 * e[4];
    moveBrows(move, e, f);
    moveLids(q, move, 36, e[6], e, d);
    moveLids(q, move, 42, e[7], e, d);
    // The forehead follows the brows: point 77 takes the full 0.3 * f, while the ends 68 and 86
    // stay put.
    for (int j = 0; j <= 18; ++j)
        move(68 + j, 0, 0.3 * f * (1 - std::abs(j - 9) / 9.0));
    return q;
}

// Scales the face and lands centre on target: scale 2, centre (100, 80) and target (50, 50) give
// the translation (-150, -110), and 2 * 100 - 150 = 50.
QMatrix4x4 faceFit(QPointF centre, QPointF target, double scale)
{
    // Row-major arguments: the columns are (s,0,0,0), (0,s,0,0), (0,0,1,0)
    // and the translation.
    return QMatrix4x4(float(scale), 0, 0, float(target.x() - scale * centre.x()), 0, float(scale), 0,
        float(target.y() - scale * centre.y()), 0, 0, 1, 0, 0, 0, 0, 1);
}

void paintLivingFace(QPainter& painter, const QImage& image, const FaceRig& rig,
    const std::optional<MmExprVector>& vector, const QMatrix4x4& transform, const std::optional<QColor>& tint)
{
    const std::vector<QPointF> points = vector ? applyExpression(rig, *vector) : rig.points();
    const std::vector<QPointF>& texture = rig.points();
    const QImage face = tint ? tinted(image, *tint) : image;
    painter.save();
    painter.setTransform(transform.toTransform(), true);
    const QTransform base = painter.transform();
    const double deviceScale = std::sqrt(std::abs(base.determinant()));
    // Half a device pixel in rig units: at a scale of 2 this is 0.25.
    const double grow = deviceScale > 0 ? 0.5 / deviceScale : 0.5;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Hard triangle edges: with soft ones, two half-covered edges side by
    // side still let the background through along the seam.
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF imageRect = face.rect();
    for (int t = 0; t < kFaceMeshTriangles; ++t) {
        const std::array<int, 3> at { kFaceMesh[size_t(t * 3)], kFaceMesh[size_t(t * 3 + 1)],
            kFaceMesh[size_t(t * 3 + 2)] };
        const std::array<QPointF, 3> src { texture[size_t(at[0])], texture[size_t(at[1])], texture[size_t(at[2])] };
        const std::array<QPointF, 3> dst { points[size_t(at[0])], points[size_t(at[1])], points[size_t(at[2])] };
        const std::optional<QTransform> map = triangleMap(src, dst);
        if (!map)
            continue;
        QPainterPath clip;
        clip.addPolygon(grownTriangle(dst, grow));
        clip.closeSubpath();
        // Only the texture triangle's neighbourhood: the clip drops the rest.
        const QRectF source = QPolygonF({ src[0], src[1], src[2] }).boundingRect().adjusted(-2, -2, 2, 2) & imageRect;
        if (source.isEmpty())
            continue;
        // Inside the caller's clip (a reaction's face oval).
        painter.save();
        // The clip has to be set while the painter still works in rig space; after the next line
        // its points would be read as texture positions.
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.setTransform(*map * base);
        painter.drawImage(source, face, source);
        painter.restore();
    }
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    // Repeats applyExpression's size test, because a vector it ignored leaves the lips unmoved.
    // The alpha climbs with the jaw up to 200, for example 100 at 0.5.
    if (vector && vector->size() == MmExpr::kValues && (*vector)[2] > 0.08) {
        QPainterPath mouth;
        mouth.moveTo(points[60]);
        for (int i = 61; i <= 67; ++i)
            mouth.lineTo(points[size_t(i)]);
        mouth.closeSubpath();
        QColor inside = kMouthInside;
        inside.setAlpha(int(std::floor(200 * std::clamp((*vector)[2], 0.0, 1.0) + 0.5)));
        painter.fillPath(mouth, inside);
    }
    painter.restore();
}

} // namespace velkani
