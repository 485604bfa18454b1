#pragma once

// The outgoing media families of the application state: preparing photos,
// videos and files, and their upload and announcement.

#include "app/state/media_send/media_announce.h"
#include "app/state/media_send/media_send.h"

namespace velkani {

class TextSend;

struct MediaSendFamilies {
    MediaSendFamilies(AppState& state, TextSend& text) : announce(state), send(state, text, announce) { }

    MediaAnnounce announce;
    MediaSend send;
};

} // namespace velkani
