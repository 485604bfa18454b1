#pragma once

// Which screen a screen share captures: the first screen the media engine's
// desktop capturer lists (never a window), as the constraints its display
// media request takes. Both call engines ask it before they share.

#include "app/calls/media/media_devices.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace velkani {

// {"video": {"deviceId": {"exact": id}}, "audio": false}: video from exactly
// that source, never sound.
Json desktopConstraintsFor(const QString& sourceId);

// The constraints of the first screen source, or none without one. Errors
// of the capturer reach the caller.
QCoro::Task<std::optional<Json>> desktopScreenConstraints(MediaDevices& devices);

} // namespace velkani
