#pragma once

// GroupCallInfo: a group call this device knows of.

#include <QSet>
#include <QString>

namespace velkani {

struct GroupCallInfo {
    // The call's id.
    QString cid;
    bool video = false;
    // The account ids in the call.
    QSet<QString> members;

    bool operator==(const GroupCallInfo&) const = default;
};

} // namespace velkani
