/*
 * Chooses cameras by their place in a list of facing directions and sizes the capture buttons, in
 * plain functions that keep no state.
 */
#include "app/screens/camera/camera_capture_policy.h"

#include <algorithm>
#include <optional>

namespace velkani::CameraCapturePolicy {

namespace {

std::optional<LensDirection> oppositeOf(LensDirection direction)
{
    // An external camera has no opposite, so a switch away from it takes the next one round.
    switch (direction) {
    case LensDirection::front:
        return LensDirection::back;
    case LensDirection::back:
        return LensDirection::front;
    case LensDirection::external:
        break;
    }
    return std::nullopt;
}

} // namespace

int primaryCameraIndex(const QList<LensDirection>& cameras, LensDirection direction)
{
    return int(cameras.indexOf(direction));
}

int flipTargetIndex(const QList<LensDirection>& cameras, int current)
{
    if (cameras.size() < 2 || current < 0 || current >= cameras.size())
        return current;
    // For back, front, external: index 0 goes to 1, the first front one, and index 2 goes to (2 +
    // 1) % 3 = 0.
    if (const std::optional<LensDirection> opposite = oppositeOf(cameras.at(current))) {
        const int found = primaryCameraIndex(cameras, *opposite);
        if (found >= 0)
            return found;
    }
    return (current + 1) % int(cameras.size());
}

// A width of 356 gives 60; 200 gives 28.8, raised to 40.
double captureButtonSize(double availableWidth)
{
    return std::clamp((availableWidth - 56) / 5, 40.0, 72.0);
}

} // namespace velkani::CameraCapturePolicy
