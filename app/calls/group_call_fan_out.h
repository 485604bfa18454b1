#pragma once

// Who receives one group call signal, and with which wake class: signals
// addressed with "to" go to that member alone, an invite rings everyone, a
// closing leave ends the ring of those never in the call, and the mesh
// kinds wake only the members in the call.

#include "app/util/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velkani {

struct GroupCallFan {
    QStringList recipients;
    QString wake;
    bool ring = false;
    bool ringEnd = false;

    // "GroupCallFan(" recipients ", " wake [", ring"] [", ring_end"] ")".
    QString toString() const;
    bool operator==(const GroupCallFan&) const = default;
};

// `members` are the group's members other than me; `everSeen` and `inCall`
// copies of the known call's sets (empty for an unknown call).
std::vector<GroupCallFan> planGroupCallFanOut(const Json& signal, const QSet<QString>& everSeen,
    const QStringList& members, const QSet<QString>& inCall, const std::optional<QString>& wake);

} // namespace velkani
