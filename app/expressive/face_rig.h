#pragma once

// FaceRig: the 95 landmark points of a living face card in the photo's pixel
// space: 87 face landmarks carried in the card (0..67 the common 68-point
// layout, 68..86 the forehead arc from the side of point 0 to that of 16)
// and the eight frame points of the edge square, added on reading.

#include "app/util/json.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <stdexcept>
#include <vector>

namespace velkani {

// A rig built from the wrong number of points.
class FaceRigError : public std::runtime_error {
public:
    FaceRigError() : std::runtime_error("rig needs 95 points") { }
};

class FaceRig {
public:
    static constexpr int kPoints = 95;
    static constexpr int kStoredPoints = 87;

    // Throws FaceRigError unless there are exactly 95 points.
    explicit FaceRig(std::vector<QPointF> points);

    // The rig of a card's "rig" value: exactly 174 numbers (landmarks 0..86
    // as x, y pairs) plus the frame points of `edge`; none for anything else.
    static std::optional<FaceRig> fromList(const Json& value, int edge);
    // The 174 reals a card stores: landmarks 0..86, x then y.
    Json toList() const;

    const std::vector<QPointF>& points() const { return m_points; }
    // Means of landmarks 42..47 and 36..41 (the eyes on the image's right and left).
    QPointF eyeL() const { return _mean(42); }
    QPointF eyeR() const { return _mean(36); }
    // At least 1.0; NaN stays NaN.
    double eyeDistance() const;
    // Jaw 0..16, then the forehead arc 86 down to 68: one closed outline.
    std::vector<QPointF> oval() const;
    // left, top, right, bottom of the oval.
    QRectF ovalBounds() const;

    QPointF _mean(int start) const;

    bool operator==(const FaceRig&) const = default;

private:
    std::vector<QPointF> m_points;
};

} // namespace velkani
