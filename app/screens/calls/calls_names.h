#pragma once

// Who a call log entry or a recording was with, as the Calls tab and its
// exports name them: the linked chat's display label, empty without one.

#include "app/models/call_log_entry.h"
#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

class AppState;

// The first chat of the entry's peer: by contact id for a "g:" peer, else
// by the contact's account id.
std::optional<Conversation> callChatOf(AppState& state, const QString& peer);
// The display label of callChatOf, empty when there is none.
QString callNameOf(AppState& state, const CallLogEntry& entry);
// The display label of the chat linked to the recording's "peer".
QString recordingHandle(AppState& state, const Json& entry);

} // namespace velkani
