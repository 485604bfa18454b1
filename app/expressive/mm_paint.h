#pragma once

// Painting one reaction frame: the template's frame with a face placed
// into the frame's oval, still or living with the frame's expression. One
// routine serves the views and the off-screen render.

#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_pack.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>

#include <optional>

class QPainter;

namespace velkani {

// Paints the frame stretched into `dst` and, with an identity, its face
// in the track's oval (enlarged by 2 %, rotated by the track).
void paintVuvaruZovu(QPainter& painter, const QRectF& dst, const QImage& image, const MmTemplate& tmpl,
    const MmTrack& track, const MmIdentity* identity, int frame);
// PNG bytes of the reaction's frame 0 at 512 by 512 pixels.
QByteArray renderVuvaruZovuPng(
    const QImage& image, const MmTemplate& tmpl, const MmTrack& track, const MmIdentity* identity);
// A toon identity's tint: the template's rim colour (else its bg) at half
// alpha; none for a photo identity or a colour that does not read.
std::optional<QColor> _tintFor(const MmIdentity& identity, const MmTemplate& tmpl);

} // namespace velkani
