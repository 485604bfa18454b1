#pragma once

// GroupCallInfo: a group call this device knows of, as the chat list shows it.

#include <QString>

namespace velkani {

struct GroupCallInfo {
    // The call's id.
    QString cid;
    bool video = false;

    bool operator==(const GroupCallInfo&) const = default;
};

} // namespace velkani
