#pragma once

// What the home shell and the chat list read and ask of the state, by
// concern, made with the state. Beside the facade, other families feed them
// here: the group call screen owed (requests.requestGroupCallScreen).

#include "app/state/chats/home_requests.h"

namespace velkani {

struct HomeFamilies {
    explicit HomeFamilies(AppState& state) : requests(state) { }

    HomeRequests requests;
};

} // namespace velkani
