#pragma once

// The process's private temporary folder: "velkani-tmp" in the user's
// runtime folder, owner-only. Exports and the contacts file are written here
// and deleted once handed off; what a crash or a lost hand-off leaves is
// swept when the store first opens and every hour after (sweep_timer.h).
// The host writes the files it hands the app there too.

#include <QString>

#include <chrono>
#include <optional>

namespace velkani {

class PrivateTmp {
public:
    // Entries last modified this long ago or more go at each sweep.
    static constexpr std::chrono::hours kIdle { 1 };

    // The folder, created owner-only when missing; none when it cannot be made.
    static std::optional<QString> folder();
    // Deletes the entries idle for kIdle; the bytes freed.
    static qint64 sweep();
};

} // namespace velkani
