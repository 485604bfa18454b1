#pragma once

// Maps stored media paths onto where the account's file store is now, so
// media stay readable after the folders moved or the data came from another
// installation or account slot.

#include <QString>

#include <optional>

namespace velkani {

class MediaPaths {
public:
    // The file store's root, ending in a "velkani" or "velkani-<slot>" folder.
    std::optional<QString> storageRoot;
    // The media folder of the old layout: documents + "/velkani_media".
    std::optional<QString> legacyMediaDir;

    // A path of the form .../velkani[-x]/<kind>/<file> goes under the
    // current root; any other path goes to the legacy folder by its last
    // segment; without either folder, and for the empty path, it is kept.
    QString resolve(const QString& path) const;
};

} // namespace velkani
