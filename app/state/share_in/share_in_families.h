#pragma once

// The share-in queue and its sending, made together with the state's first
// poll (app_state_share_in.cpp).

#include "app/state/share_in/share_in_inbox.h"
#include "app/state/share_in/share_in_send.h"

namespace velkani {

struct ShareInFamilies {
    ShareInFamilies(AppState& state, const std::function<void()>& notify)
        : inbox(state, notify), send(state, inbox, notify)
    {
    }

    ShareInInbox inbox;
    ShareInSend send;
};

} // namespace velkani
