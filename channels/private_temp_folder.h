#pragma once

// The private temporary folder both sides use: "velkani-tmp" in the user's
// runtime folder, owner-only. The host writes the files it hands the app
// there (pasted pictures, frame strips, cuts); the app writes its exports
// there and sweeps what stays idle.

#include <QString>

#include <optional>

namespace velkani::channels {

// The folder, created owner-only when missing; none when it cannot be made.
std::optional<QString> privateTempFolder();

} // namespace velkani::channels
