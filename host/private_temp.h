#pragma once

// Files the host hands to the app (pasted pictures, frame strips, trims) go
// into the private temporary folder (channels/private_temp_folder.h), which
// the app sweeps of idle entries every hour. Each file is created
// exclusively under a fresh name, so no other user and no earlier file can
// take its place.

#include "channels/private_temp_folder.h"

#include <QString>

#include <optional>

namespace velkani::host {

using channels::privateTempFolder;

// Creates a new empty file named `prefix`, the milliseconds since the epoch,
// "_", a process-wide counter, then `ending`, in the private folder; its
// path, or none when no file could be made.
std::optional<QString> createPrivateTempFile(const QString& prefix, const QString& ending);

} // namespace velkani::host
