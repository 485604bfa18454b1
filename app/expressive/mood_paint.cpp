/*
 * Draws one animation frame of a person's face through an elliptical clip. The identity picks the
 * face for the frame, a rig gives its outline, and the outline sets scale and position.
 */
#include "app/expressive/mood_paint.h"

#include "app/expressive/living_face.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velkani {

namespace {

// The face fills its oval a little past the rig's own outline.
constexpr double kMoodScale = 1.12;

} // namespace

void paintMoodFace(QPainter& painter, const QRectF& area, const MmIdentity& face, const MmTemplate& tmpl, int frame)
{
    const MmIdentity::Pick pick = face.pick(tmpl, frame);
    if (!pick.face || pick.face->tex.isNull())
        return;
    const std::optional<FaceRig>& rig = pick.face->rig ? pick.face->rig : face.neutral().rig;
    if (!rig)
        return;
    const QRectF bounds = rig->ovalBounds();
    const double longer = std::max({ bounds.width(), bounds.height(), 1e-9 });
    // For an oval 100 by 140 in a 70 by 70 area, the scale is 70 / 140 * 1.12 = 0.56. The long
    // side then spans 78.4, and the clip cuts off the overhang.
    const double scale = std::min(area.width(), area.height()) / longer * kMoodScale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath oval;
    oval.addEllipse(area);
    painter.setClipPath(oval, Qt::IntersectClip);
    paintLivingFace(painter, pick.face->tex, *rig, pick.vector, faceFit(bounds.center(), area.center(), scale));
    painter.restore();
}

} // namespace velkani
