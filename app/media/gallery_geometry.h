#pragma once

// The geometry of the full-screen zoom: where the content sits in its view at
// scale 1, and the correction that keeps zoomed content from drifting. The
// content stays centred on an axis where it is smaller than the view and edge
// to edge where it is larger. The gestures (pinch, pan, wheel, double tap)
// are compositions here too, so the view only forwards its events.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

namespace velkani {

// A 4 by 4 transform in column-major order, as QMatrix4x4 keeps it: the
// columns 0 to 2 are the axes, entries 12, 13 and 14 the translation.
using GalleryMatrix = std::array<double, 16>;

GalleryMatrix galleryIdentity();
// The length of the longest of the three axes: the scale the user sees.
double galleryMaxScale(const GalleryMatrix& m);
// Zoomed: the scale is above 1.01.
bool galleryZoomed(const GalleryMatrix& m);

// The rectangle the content fills in the view at scale 1: a positive content
// size fitted inside the view with its proportions and centred, otherwise
// the whole view.
QRectF galleryContentRect(QSizeF view, std::optional<QSizeF> content);

// The matrix with its translation moved so the scaled content neither leaves
// a gap at an edge nor drifts off centre; none when the view has no size or
// the move would be under 0.01 px on both axes.
std::optional<GalleryMatrix> clampGalleryMatrix(const GalleryMatrix& m, QSizeF view, std::optional<QSizeF> content);

// `m` scaled by `factor` about the view point `focal`, the resulting scale
// kept within [minScale, maxScale].
GalleryMatrix galleryZoomAbout(const GalleryMatrix& m, double factor, QPointF focal, double minScale, double maxScale);
// `m` moved by `delta` in view coordinates.
GalleryMatrix galleryPan(const GalleryMatrix& m, QPointF delta);
// The double tap: back to no transform when zoomed, otherwise a zoom to
// `scale` that keeps the tapped point under the finger.
GalleryMatrix galleryDoubleTap(const GalleryMatrix& m, QPointF tap, double scale);

} // namespace velkani
