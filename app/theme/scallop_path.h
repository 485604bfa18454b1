#pragma once

// The softly scalloped circle every avatar is cut to: 17 shallow lobes, a
// depth of 2.8 % of the radius, drawn through 721 points.

#include <QPainterPath>
#include <QRectF>

namespace velkani {

struct Scallop {
    static constexpr int kLobes = 17;
    static constexpr double kDepth = 0.028;
    static constexpr int kSteps = 720;

    // The closed outline inside `box`, centred on it, radius half its smaller side.
    static QPainterPath path(const QRectF& box);
    // The outline stroke: 0.02625 of the size, kept between 0.75 and 1.2 px.
    static double outlineWidth(double size);
    // The outline's own box: smaller by the stroke width and shifted by half
    // of it, so the stroke lies just inside the clip.
    static QRectF outlineBox(double size);
    // The presence dot: 0.28 of the size, right and bottom 1 px beyond the avatar.
    static QRectF onlineDot(double size);
};

} // namespace velkani
