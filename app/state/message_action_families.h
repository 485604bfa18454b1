#pragma once

// The families of what users do to messages and chats beyond sending, made
// together on first use.

#include "app/state/chats/chat_housekeeping.h"
#include "app/state/media/media_access.h"
#include "app/state/messages/focus_collections.h"
#include "app/state/messages/forwarding.h"
#include "app/state/messages/message_removal.h"

namespace velkani {

struct MessageActionFamilies {
    explicit MessageActionFamilies(AppState& state) : housekeeping(state) { }

    ChatHousekeeping housekeeping;
};

} // namespace velkani
