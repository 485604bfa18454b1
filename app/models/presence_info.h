#pragma once

// PresenceInfo: what the app knows of a contact's presence. A new value
// replaces the old whenever either part changes.

#include <QtGlobal>

#include <optional>

namespace velkani {

struct PresenceInfo {
    bool online = false;
    // When the contact was last seen, ms since the epoch; none when unknown.
    std::optional<qint64> lastSeen;

    bool operator==(const PresenceInfo&) const = default;
};

} // namespace velkani
