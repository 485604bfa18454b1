#pragma once

// Which camera the capture screen opens and switches to, and how large its
// capture buttons are.

#include "app/calls/gst/gst_camera.h"

#include <QList>

namespace velkani {

using gst::LensDirection;

namespace CameraCapturePolicy {

// The index of the first camera facing `direction`; -1 when there is none.
int primaryCameraIndex(const QList<LensDirection>& cameras, LensDirection direction);
// The camera a switch goes to: the first one facing the other way, else the
// next one round; `current` itself with fewer than two cameras or when it is
// outside the list.
int flipTargetIndex(const QList<LensDirection>& cameras, int current);
// The capture buttons' edge for an available width: (width − 56) / 5, held
// to 40..72.
double captureButtonSize(double availableWidth);

} // namespace CameraCapturePolicy

} // namespace velkani
