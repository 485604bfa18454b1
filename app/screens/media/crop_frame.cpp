/*
 * Holds a picture's placement as a value: size, square side, zoom and origin, with the scale
 * derived from them. Moves return a new frame and leave this one alone, and a changed origin
 * passes through clamped before it is handed out.
 */
#include "app/screens/media/crop_frame.h"

#include <algorithm>

namespace velkani {

CropFrame::CropFrame(QSizeF image, double side, double zoom, QPointF origin)
    : m_image(image), m_side(side), m_zoom(zoom), m_origin(origin)
{
}

CropFrame CropFrame::covering(QSizeF image, double side)
{
    CropFrame frame(image, std::max(0.0, side), kMinZoom, {});
    const QRectF shown = frame.shown();
    // A 400 x 200 picture in a square of 100 has scale 0.5 and is shown 200 x 100, so its origin
    // is (-50, 0).
    frame.m_origin = QPointF((frame.m_side - shown.width()) / 2, (frame.m_side - shown.height()) / 2);
    return frame;
}

double CropFrame::scale() const
{
    const double shorter = std::min(m_image.width(), m_image.height());
    return shorter > 0 ? m_zoom * m_side / shorter : 0;
}

QRectF CropFrame::shown() const
{
    return QRectF(m_origin, m_image * scale());
}

QRectF CropFrame::source() const
{
    const double s = scale();
    if (s <= 0)
        return {};
    return QRectF(-m_origin / s, QSizeF(m_side / s, m_side / s));
}

CropFrame CropFrame::clamped() const
{
    CropFrame frame = *this;
    const QSizeF size = shown().size();
    // The picture is never smaller than the square, so the range is never empty.
    frame.m_origin.setX(std::clamp(m_origin.x(), std::min(0.0, m_side - size.width()), 0.0));
    // Rounding may leave the size a hair under the side; the min with 0 keeps the lower bound from
    // passing the upper, which std::clamp requires.
    frame.m_origin.setY(std::clamp(m_origin.y(), std::min(0.0, m_side - size.height()), 0.0));
    return frame;
}

CropFrame CropFrame::panned(QPointF delta) const
{
    return CropFrame(m_image, m_side, m_zoom, m_origin + delta).clamped();
}

CropFrame CropFrame::zoomed(double factor, QPointF at) const
{
    const double s = scale();
    if (s <= 0 || factor <= 0)
        return *this;
    const double zoom = std::clamp(m_zoom * factor, kMinZoom, kMaxZoom);
    // With scale 0.5, origin x -50 and `at` x 50 the picture point is 200; doubling the zoom makes
    // the scale 1 and the origin 50 - 200 = -150.
    const QPointF picturePoint = (at - m_origin) / s;
    CropFrame frame(m_image, m_side, zoom, {});
    frame.m_origin = at - picturePoint * frame.scale();
    return frame.clamped();
}

CropFrame CropFrame::resized(double side) const
{
    // A side of 0 cannot be divided by and holds no view to keep, so the picture starts centred at
    // zoom 1.
    if (m_side <= 0)
        return covering(m_image, side);
    return CropFrame(m_image, std::max(0.0, side), m_zoom, m_origin * (std::max(0.0, side) / m_side)).clamped();
}

} // namespace velkani
