#pragma once

// CropFrame: where a picture lies under the avatar cropper's square. At zoom
// 1 the picture just covers the square (its shorter side across it); the
// zoom runs from 1 to 8, and every move is clamped so the picture always
// covers the whole square. The visible square maps back to one square of
// the picture's own pixels: that is what is saved.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace velkani {

class CropFrame {
public:
    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 8;

    CropFrame() = default;
    // The picture of `image` pixels centred and covering a square `side` across.
    static CropFrame covering(QSizeF image, double side);

    // Moved by `delta` square pixels.
    CropFrame panned(QPointF delta) const;
    // The zoom multiplied by `factor` (kept within its bounds), the picture
    // point under `at` staying there.
    CropFrame zoomed(double factor, QPointF at) const;
    // The same view in a square `side` across: zoom and visible part kept.
    CropFrame resized(double side) const;

    // Where the whole picture is drawn, in square coordinates.
    QRectF shown() const;
    // The visible square in picture pixels; empty without a picture or square.
    QRectF source() const;

    bool operator==(const CropFrame&) const = default;

private:
    CropFrame(QSizeF image, double side, double zoom, QPointF origin);
    double scale() const;
    CropFrame clamped() const;

    QSizeF m_image;
    double m_side = 0;
    double m_zoom = 1;
    // The picture's top-left corner in square coordinates.
    QPointF m_origin;
};

} // namespace velkani
