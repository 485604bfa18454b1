#pragma once

// Painting a mood avatar's frame: a person's living face moving through a
// mood template's expressions, inside the oval inscribed in the area.

#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_pack.h"

#include <QRectF>

class QPainter;

namespace velkani {

// The face the identity picks for the template's frame, its rig (the
// neutral face's when it has none) scaled so the rig's oval bounds' longer
// side spans 1.12 times the area's shorter side, centred. Draws nothing
// without a rig.
void paintMoodFace(QPainter& painter, const QRectF& area, const MmIdentity& face, const MmTemplate& tmpl, int frame);

} // namespace velkani
