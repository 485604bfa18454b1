#pragma once

// Paints the scalloped shape of an avatar through a picture of its own. The
// shape's 720-segment outline grows a painter's path buffers by about a
// hundred KiB, and the painter on an item's own picture keeps them as long
// as the picture lives (every avatar on screen); a scratch picture's painter
// goes with it once its pixels are copied over.

#include <QSizeF>

#include <functional>

class QPainter;

namespace velkani {

// Runs `draw` on a transparent picture of `size` (in the painter's device
// pixel ratio, antialiased) and draws that picture at the painter's origin.
void paintThroughScratch(QPainter& painter, const QSizeF& size, const std::function<void(QPainter&)>& draw);

} // namespace velkani
