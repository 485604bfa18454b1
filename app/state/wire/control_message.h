#pragma once

// ControlMessage: the object under "ctl" that changes a conversation, a
// message, a story, a peer's settings or a session, or carries call,
// presence and sync signalling. "op" comes first; the other members follow
// in the order the sender sets them.

#include "app/util/json.h"

#include <QString>

namespace velkani {

class MessagePayload;

class ControlMessage {
public:
    explicit ControlMessage(const QString& op);

    // Adds a member; setting one again keeps its place.
    ControlMessage& set(const char* key, Json value);

    const Json& json() const { return m_members; }

    // The one-to-one envelope {"ctl", "h" when the handle is known}.
    MessagePayload envelope(const QString& handle) const;
    // The group envelope {"grp": {"id", "e"}, "ctl"}; groups carry no handle.
    MessagePayload groupEnvelope(const QString& groupId, qint64 epoch) const;

private:
    Json m_members = Json::object();
};

} // namespace velkani
