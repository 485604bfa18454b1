/*
 * Turns a position in the repeating cycle into one dot's eased height: shifted per dot, wrapped to
 * one cycle, folded into a triangle wave and eased.
 */
#include "app/screens/conversation/list/typing_dots.h"

#include <QEasingCurve>
#include <QPointF>

#include <cmath>

namespace velkani {

namespace {

// The standard ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
const QEasingCurve& easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

} // namespace

double TypingDots::height(double cycle, int index)
{
    const double t = std::fmod(cycle + 0.2 * index, 1.0);
    // Both t = 0.25 and t = 0.75 give 0.5, so the fall mirrors the rise.
    const double a = t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t;
    return easeInOut().valueForProgress(a);
}

} // namespace velkani
