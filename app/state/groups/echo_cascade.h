#pragma once

// Bringing a whole group along into a private Echo: the Echo conversations
// the user holds, an Echo's share key, and the group control that asks every
// member's device to attune on its next sync.

#include "app/models/conversation.h"
#include "app/state/groups/echo_key.h"

#include <QList>
#include <QString>

#include <optional>

namespace velkani {

struct GroupChangeSources;

// The conversations whose group carries Echo metadata, in list order.
QList<Conversation> echoConversations(const QList<Conversation>& conversations);

// The Echo's share key: its id, its Conductor (the first admin, else the
// creator), key, handle and name; none for an ended Echo or one without
// a Conductor.
std::optional<EchoKey> echoShareKey(const Group& echo);

struct CascadeOutcome {
    bool sent = false;
    // The refusal sentence; empty for the silent refusals.
    QString refusal;
};

// Sends {op "echo_cascade", g, c, k, hd, n} to the other members of the
// plain, running group `group`, which the user administers, adds the system
// line to its chat and logs; the caller notifies.
CascadeOutcome cascadeGroupIntoEcho(
    const GroupChangeSources& sources, const Conversation& group, const Conversation& echo);

} // namespace velkani
