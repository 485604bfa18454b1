#pragma once

// What the private Echo screen and the Echo profile derive from a group
// conversation with Echo data: the reply-tree nodes of its messages and
// its counts. Recomputed from the state on every rebuild.

#include "app/models/conversation.h"
#include "app/screens/echo/echo_thread_tree.h"

#include <QString>

#include <vector>

namespace velkani {

// Amplifies, Resonances, Reverbs and posts of the last 24 hours.
struct PrivateEchoStats {
    qint64 amplifies = 0;
    qint64 resonances = 0;
    qint64 reverbs = 0;
    qint64 lastDay = 0;

    bool operator==(const PrivateEchoStats&) const = default;
};

// One node per message with a wire id that is not a system notice, in
// message order; empty without a group. `ownId` is the user's account id
// ("" without one), `ownTag` the user's tag in this Echo ("" when unknown).
std::vector<ThreadNode> privateThreadNodes(
    const Conversation& conversation, const QString& ownId, const QString& ownTag);
// Over every message that is not a system notice or deleted.
PrivateEchoStats privateEchoStats(const Conversation& conversation, qint64 nowMs);
// The Conductor: the first admin, else the group's creator.
QString privateConductorOf(const Group& group);

} // namespace velkani
