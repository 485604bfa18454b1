/*
 * Computes zoom transforms as plain values and keeps no state. A gesture function turns the
 * current matrix into a new one, and clampGalleryMatrix() then gives the corrected translation, or
 * none if it already fits. Points map as p * scale + translation, and in multiply(a, b) b acts
 * first.
 */
#include "app/media/gallery_geometry.h"

#include <algorithm>
#include <cmath>

namespace velkani {
namespace {

// Zoomed means above this scale; at or below it the content counts as fitted.
constexpr double kZoomedAbove = 1.01;
// Corrections smaller than this are not written, so the clamp settles.
constexpr double kSmallestCorrection = 0.01;

// The axis' translation keeping the span [lo, hi] (at scale 1) inside the
// view's extent when scaled by `s`, or centring it when it fits.
double clampAxis(double t, double s, double lo, double hi, double extent)
{
    // The low bound puts the far edge on the view's end, the high bound the near edge on its
    // start. For a span of 0 to 400 in a 400 view at scale 2, t stays within -400 and 0. The test
    // above guarantees low < high, as std::clamp requires.
    if ((hi - lo) * s > extent)
        return std::clamp(t, extent - hi * s, -lo * s);
    // A span of 100 to 300 at scale 1.5 in a 400 view gives 200 - 300 = -100, so it shows from 50
    // to 350, centred.
    return extent / 2 - (lo + hi) * s / 2;
}

// a × b, both column-major.
GalleryMatrix multiply(const GalleryMatrix& a, const GalleryMatrix& b)
{
    GalleryMatrix out {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[size_t(k * 4 + row)] * b[size_t(col * 4 + k)];
            out[size_t(col * 4 + row)] = sum;
        }
    return out;
}

GalleryMatrix translation(double x, double y)
{
    GalleryMatrix t = galleryIdentity();
    t[12] = x;
    t[13] = y;
    return t;
}

GalleryMatrix scaling(double s)
{
    GalleryMatrix t = galleryIdentity();
    t[0] = s;
    t[5] = s;
    t[10] = s;
    return t;
}

} // namespace

GalleryMatrix galleryIdentity()
{
    return { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
}

double galleryMaxScale(const GalleryMatrix& m)
{
    // Squared length of one axis; the root is taken once, after the largest is known.
    const auto axis = [&](int col) {
        const size_t c = size_t(col * 4);
        return m[c] * m[c] + m[c + 1] * m[c + 1] + m[c + 2] * m[c + 2];
    };
    return std::sqrt(std::max({ axis(0), axis(1), axis(2) }));
}

bool galleryZoomed(const GalleryMatrix& m)
{
    return galleryMaxScale(m) > kZoomedAbove;
}

QRectF galleryContentRect(QSizeF view, std::optional<QSizeF> content)
{
    const QRectF whole(0, 0, view.width(), view.height());
    if (!content || content->width() <= 0 || content->height() <= 0)
        return whole;
    // The smaller ratio fits both sides: 200 by 100 in a 400 by 400 view gives 2, so 400 by 200
    // placed at y = 100.
    const double s = std::min(view.width() / content->width(), view.height() / content->height());
    const QSizeF fitted(content->width() * s, content->height() * s);
    return QRectF(QPointF((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted);
}

std::optional<GalleryMatrix> clampGalleryMatrix(const GalleryMatrix& m, QSizeF view, std::optional<QSizeF> content)
{
    // Written as a negated test so that NaN is turned away too.
    if (!(view.width() > 0) || !(view.height() > 0))
        return std::nullopt;
    const double s = galleryMaxScale(m);
    const QRectF r = galleryContentRect(view, content);
    const double tx = clampAxis(m[12], s, r.left(), r.right(), view.width());
    const double ty = clampAxis(m[13], s, r.top(), r.bottom(), view.height());
    if (std::abs(tx - m[12]) < kSmallestCorrection && std::abs(ty - m[13]) < kSmallestCorrection)
        return std::nullopt;
    GalleryMatrix out = m;
    out[12] = tx;
    out[13] = ty;
    return out;
}

GalleryMatrix galleryZoomAbout(const GalleryMatrix& m, double factor, QPointF focal, double minScale, double maxScale)
{
    const double current = galleryMaxScale(m);
    if (!(current > 0) || !std::isfinite(factor) || !(factor > 0))
        return m;
    // The limits apply to the resulting scale, not the factor: at scale 2, a factor of 3 with a
    // maximum of 4 becomes 4 / 2 = 2.
    const double bounded = std::clamp(current * factor, minScale, maxScale) / current;
    // Read from the inside out: move the focal point to the origin, scale, move it back, so that
    // point stays put.
    return multiply(translation(focal.x(), focal.y()),
        multiply(scaling(bounded), multiply(translation(-focal.x(), -focal.y()), m)));
}

GalleryMatrix galleryPan(const GalleryMatrix& m, QPointF delta)
{
    return multiply(translation(delta.x(), delta.y()), m);
}

GalleryMatrix galleryDoubleTap(const GalleryMatrix& m, QPointF tap, double scale)
{
    if (galleryZoomed(m))
        return galleryIdentity();
    // At scale 3 a tap at x = 100 gets translation -200, and 100 * 3 - 200 is 100 again.
    return multiply(translation(-(scale - 1) * tap.x(), -(scale - 1) * tap.y()), scaling(scale));
}

} // namespace velkani
