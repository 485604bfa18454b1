#pragma once

// The families of what users do to messages and chats beyond sending, and
// of the peer's one-to-one controls, made together on first use.

#include "app/state/chats/chat_housekeeping.h"
#include "app/state/media/media_access.h"
#include "app/state/messages/focus_collections.h"
#include "app/state/messages/forwarding.h"
#include "app/state/messages/message_removal.h"
#include "app/state/peers/contact_book.h"
#include "app/state/peers/peer_controls.h"

namespace velkani {

struct MessageActionFamilies {
    explicit MessageActionFamilies(AppState& state) : housekeeping(state), contacts(state), peerControls(state) { }

    ChatHousekeeping housekeeping;
    ContactBook contacts;
    PeerControls peerControls;
};

} // namespace velkani
