#pragma once

// Which camera the camera page opens: the first one facing the wanted way,
// or the first of all when none does.

#include <QCameraDevice>
#include <QList>

namespace velkani {

enum class LensDirection { front, back, external };

LensDirection lensOf(const QCameraDevice& camera);
// The index of the first camera facing `wanted`; -1 when there is none.
int primaryCameraIndex(const QList<LensDirection>& cameras, LensDirection wanted);
// The camera to open for `wanted`: the primary one, else the first; -1
// without cameras.
int cameraToOpen(const QList<LensDirection>& cameras, LensDirection wanted);

} // namespace velkani
