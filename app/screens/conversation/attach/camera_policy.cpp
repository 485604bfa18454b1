/*
 * Classes cameras by the way they face and picks one by its index in the caller's list.
 */
#include "app/screens/conversation/attach/camera_policy.h"

#include <algorithm>

namespace velkani {

LensDirection lensOf(const QCameraDevice& camera)
{
    switch (camera.position()) {
    case QCameraDevice::FrontFace:
        return LensDirection::front;
    case QCameraDevice::BackFace:
        return LensDirection::back;
    default:
        return LensDirection::external;
    }
}

int primaryCameraIndex(const QList<LensDirection>& cameras, LensDirection wanted)
{
    return int(cameras.indexOf(wanted));
}

int cameraToOpen(const QList<LensDirection>& cameras, LensDirection wanted)
{
    // Checked first, since the clamp below would turn -1 into 0. With [front, external] and back
    // wanted, it rightly gives 0, the first camera.
    if (cameras.isEmpty())
        return -1;
    return std::max(0, primaryCameraIndex(cameras, wanted));
}

} // namespace velkani
