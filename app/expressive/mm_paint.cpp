/*
 * Draws a template's picture and then, clipped to the track's oval, the face the identity picks
 * for that frame. A face without a rig is drawn as a flat picture, one with a rig goes through
 * paintLivingFace with the picked expression vector. The PNG render runs the same routine on a
 * canvas of its own.
 */
#include "app/expressive/mm_paint.h"

#include "app/expressive/living_face.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velkani {

namespace {

constexpr int kRenderSide = 512;
// The face fills the track's oval with a little to spare.
constexpr double kOvalGrowth = 1.02;

} // namespace

std::optional<QColor> _tintFor(const MmIdentity& identity, const MmTemplate& tmpl)
{
    if (identity.style() != u"toon")
        return std::nullopt;
    // The bg is used only when no rim is set; a rim that does not read gives no tint at all.
    const std::optional<QString>& text = tmpl.rim ? tmpl.rim : tmpl.bg;
    if (!text || text->size() < 2)
        return std::nullopt;
    bool ok = false;
    // Skips the "#": "#ff8040" gives red 255, green 128 and blue 64.
    const uint value = text->mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    QColor tint(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
    tint.setAlphaF(0.5);
    return tint;
}

void paintVuvaruZovu(QPainter& painter, const QRectF& dst, const QImage& image, const MmTemplate& tmpl,
    const MmTrack& track, const MmIdentity* identity, int frame)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(dst, image);
    if (!identity || tmpl.w <= 0 || tmpl.h <= 0)
        return;
    // Track values are in template pixels, so each axis has its own scale. A 512 wide template in
    // a 256 wide dst has sx 0.5, and a radius of 50 becomes a width of 51 with the growth.
    const double sx = dst.width() / tmpl.w;
    const double sy = dst.height() / tmpl.h;
    const QPointF centre(dst.left() + track.cx * sx, dst.top() + track.cy * sy);
    const double ow = 2 * track.rx * sx * kOvalGrowth;
    const double oh = 2 * track.ry * sy * kOvalGrowth;
    const MmIdentity::Pick pick = identity->pick(tmpl, frame);
    const MmFace& face = *pick.face;
    if (face.tex.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moving the origin first makes the rotation turn about the oval's centre.
    painter.translate(centre);
    painter.rotate(track.rot);
    QPainterPath oval;
    oval.addEllipse(QPointF(0, 0), ow / 2, oh / 2);
    // Intersecting keeps a clip the caller has already set on the painter.
    painter.setClipPath(oval, Qt::IntersectClip);
    if (!face.rig) {
        // The larger ratio makes the picture cover the oval: for an oval of 100 by 120 a 200 by
        // 200 face is scaled by 0.6 to 120 by 120, losing 10 at each side.
        const double scale = std::max(ow / face.tex.width(), oh / face.tex.height());
        const QSizeF size(face.tex.width() * scale, face.tex.height() * scale);
        painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), face.tex);
    } else {
        const QRectF b = face.rig->ovalBounds();
        // The tiny floor avoids dividing by zero when the rig's bounds have no extent.
        const double scale = std::max(ow / std::max(b.width(), 1e-9), oh / std::max(b.height(), 1e-9));
        paintLivingFace(painter, face.tex, *face.rig, pick.vector, faceFit(b.center(), QPointF(0, 0), scale),
            _tintFor(*identity, tmpl));
    }
    painter.restore();
}

QByteArray renderVuvaruZovuPng(
    const QImage& image, const MmTemplate& tmpl, const MmTrack& track, const MmIdentity* identity)
{
    QImage canvas(kRenderSide, kRenderSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is blended onto it.
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is saved.
        QPainter painter(&canvas);
        paintVuvaruZovu(painter, QRectF(0, 0, kRenderSide, kRenderSide), image, tmpl, track, identity, 0);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    canvas.save(&buffer, "PNG");
    return png;
}

} // namespace velkani
