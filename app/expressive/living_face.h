#pragma once

// A living face: a card photo drawn as a textured triangle mesh over its
// rig, the points moved by an expression vector so the face smiles, frowns,
// opens its mouth, raises its brows or closes its eyes.

#include "app/expressive/face_rig.h"
#include "app/expressive/mm_expr.h"

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QPointF>

#include <optional>
#include <vector>

class QPainter;

namespace velkani {

// The rig's 95 points moved by the vector, every amount in eye distances;
// unchanged for a vector without exactly 11 values or a neutral one.
std::vector<QPointF> applyExpression(const FaceRig& rig, const MmExprVector& vector);
// Draws `image` as the mesh over the deformed points (the rig's own points
// without a vector), placed by `transform`, the colours blended with `tint`
// in soft light when given, and the mouth's inside over an open jaw.
void paintLivingFace(QPainter& painter, const QImage& image, const FaceRig& rig,
    const std::optional<MmExprVector>& vector, const QMatrix4x4& transform,
    const std::optional<QColor>& tint = std::nullopt);
// Scales by `scale` about `centre` and moves `centre` onto `target`.
QMatrix4x4 faceFit(QPointF centre, QPointF target, double scale);
// The mean of points 48..59 (the outer mouth outline).
QPointF _centre(const std::vector<QPointF>& points);

} // namespace velkani
