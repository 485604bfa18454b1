#pragma once

// The sending families of the application state: texts, group texts and
// metadata, controls and the copies for the user's own devices.

#include "app/state/send/control_send.h"
#include "app/state/send/group_send.h"
#include "app/state/send/self_sync_out.h"
#include "app/state/send/text_send.h"

namespace velkani {

struct SendFamilies {
    explicit SendFamilies(AppState& state) : text(state), group(state, text), control(state), selfSync(state) { }

    TextSend text;
    GroupSend group;
    ControlSend control;
    SelfSyncOut selfSync;
};

} // namespace velkani
