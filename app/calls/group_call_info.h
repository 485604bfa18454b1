#pragma once

// GroupCallInfo: a group call this device knows of.

#include "app/util/clock.h"

#include <QSet>
#include <QString>

namespace velkani {

struct GroupCallInfo {
    // The call's id.
    QString cid;
    bool video = false;
    // The account ids in the call.
    QSet<QString> members;
    // When the call started, epoch seconds; now unless told.
    qint64 startedAt = Clock::instance().nowMs() / 1000;

    bool operator==(const GroupCallInfo&) const = default;
};

} // namespace velkani
